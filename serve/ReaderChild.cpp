#include "serve/ReaderChild.h"

#include <thread>

namespace {

// Closes a handle when it goes out of scope.
class OwnedHandle {
  public:
    explicit OwnedHandle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~OwnedHandle() { Reset(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE Get() const { return m_handle; }
    void Reset(HANDLE handle = nullptr) {
        if (m_handle && m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
        m_handle = handle;
    }

  private:
    HANDLE m_handle;
};

// Everything from the pipe until its last writer is gone; past the limit the
// rest is drained and dropped, so the child never blocks on a full pipe.
void DrainPipe(HANDLE pipe, std::string& output, bool& cut) {
    char chunk[16384];
    DWORD got = 0;
    while (ReadFile(pipe, chunk, sizeof(chunk), &got, nullptr) && got > 0) {
        if (output.size() + got > kChildOutputLimit) {
            cut = true;
            continue;
        }
        output.append(chunk, got);
    }
}

} // namespace

ChildResult RunReaderChild(const std::wstring& exe, const std::wstring& arguments,
                           const std::wstring& folder, DWORD timeoutMs, HANDLE cancel) {
    ChildResult result;
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        result.error = GetLastError();
        return result;
    }
    OwnedHandle pipeRead(readEnd);
    OwnedHandle pipeWrite(writeEnd);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    // Killed with the job: on a timeout, on a crash (no error box waits for a
    // click), and when the service itself ends and its handle closes.
    OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (!job.Get() || !SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation,
                                               &limits, sizeof(limits))) {
        result.error = GetLastError();
        return result;
    }

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring commandLine = L"\"" + exe + L"\"" + arguments;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, folder.c_str(), &startup,
                        &process)) {
        result.error = GetLastError();
        return result;
    }
    OwnedHandle processHandle(process.hProcess);
    OwnedHandle thread(process.hThread);
    if (!AssignProcessToJobObject(job.Get(), process.hProcess)) {
        result.error = GetLastError();
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        return result;
    }
    ResumeThread(process.hThread);
    // The child holds its own copy now: the pipe ends when the child does.
    pipeWrite.Reset();

    bool cut = false;
    std::thread drain(DrainPipe, readEnd, std::ref(result.output), std::ref(cut));
    HANDLE waits[] = {process.hProcess, cancel};
    DWORD waited = WaitForMultipleObjects(cancel ? 2 : 1, waits, FALSE, timeoutMs);
    if (waited == WAIT_OBJECT_0) {
        result.end = ChildEnd::Exited;
        GetExitCodeProcess(process.hProcess, &result.exitCode);
    } else {
        result.end = waited == WAIT_OBJECT_0 + 1 ? ChildEnd::Cancelled : ChildEnd::TimedOut;
    }
    // Whatever it started ends with it, so the pipe's last writer is gone.
    TerminateJobObject(job.Get(), ERROR_TIMEOUT);
    WaitForSingleObject(process.hProcess, INFINITE);
    drain.join();
    result.outputCut = cut;
    return result;
}
