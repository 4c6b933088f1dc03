#include "serve/ReaderChild.h"

#include "serve/StartProcess.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace {

constexpr char kGoLine[] = "go\n";

void CloseOwned(HANDLE& handle) {
    if (handle && handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    handle = nullptr;
}

// The first line of `text` when it is the library's bound object, as
// --wait-for-go writes it; empty otherwise (a binding that failed writes its
// answer indented, whose first line is a lone brace).
std::string BoundLineOf(const std::string& text) {
    size_t end = text.find('\n');
    if (end == std::string::npos)
        return {};
    std::string line = text.substr(0, end);
    // Compared, never converted: the library writes to the same output and
    // may put anything there.
    auto json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_object() || !json.contains("outcome") || json["outcome"] != "library_bound")
        return {};
    return line;
}

} // namespace

ReaderChild::ReaderChild(const std::wstring& exe, const std::wstring& arguments,
                         const std::wstring& namedFolder)
    : m_folder(namedFolder), m_lineSeen(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!m_folder.Ready()) {
        m_error = m_folder.Error();
        m_failed = ChildEnd::NoFolder;
        return;
    }
    Start(exe, arguments);
}

void ReaderChild::Start(const std::wstring& exe, const std::wstring& arguments) {
    // The child's ends are made inheritable, and the handle list below hands
    // it those alone.
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    HANDLE outputWrite = nullptr;
    HANDLE inputRead = nullptr;
    HANDLE errors = nullptr;
    HANDLE serviceErrors = GetStdHandle(STD_ERROR_HANDLE);
    bool ready = m_lineSeen && CreatePipe(&m_output, &outputWrite, &inheritable, 0) &&
                 SetHandleInformation(m_output, HANDLE_FLAG_INHERIT, 0) &&
                 CreatePipe(&inputRead, &m_input, &inheritable, 0) &&
                 SetHandleInformation(m_input, HANDLE_FLAG_INHERIT, 0);

    // Killed with the job: on a timeout, on a crash (no error box waits for a
    // click), and when the service itself ends and its handle closes.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    ready =
        ready && (m_job = CreateJobObjectW(nullptr, nullptr)) != nullptr &&
        SetInformationJobObject(m_job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));

    // Its standard error is the service's, through a copy of its own.
    std::vector<HANDLE> handed = {outputWrite, inputRead};
    if (ready && serviceErrors && serviceErrors != INVALID_HANDLE_VALUE &&
        DuplicateHandle(GetCurrentProcess(), serviceErrors, GetCurrentProcess(), &errors, 0, TRUE,
                        DUPLICATE_SAME_ACCESS))
        handed.push_back(errors);

    // Exactly these handles, and the job from the start: no instruction of
    // the child, or of a library it loads, runs outside it.
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 2, 0, &size);
    std::vector<char> room(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(room.data());
    ready = ready && InitializeProcThreadAttributeList(attributes, 2, 0, &size);
    bool listed = ready;
    ready =
        ready &&
        UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed.data(),
                                  handed.size() * sizeof(HANDLE), nullptr, nullptr) &&
        UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &m_job,
                                  sizeof(m_job), nullptr, nullptr);

    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = inputRead;
    startup.StartupInfo.hStdOutput = outputWrite;
    startup.StartupInfo.hStdError = errors;
    startup.lpAttributeList = attributes;
    std::wstring commandLine = L"\"" + exe + L"\" --wait-for-go" + arguments;
    PROCESS_INFORMATION process = {};
    ready = ready && StartProcess(exe.c_str(), commandLine.data(), TRUE,
                                  CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                                  m_folder.Path().c_str(), &startup.StartupInfo, &process);
    if (!ready)
        m_error = GetLastError();
    if (listed)
        DeleteProcThreadAttributeList(attributes);
    // The child holds its own copies now: the output ends when the child does.
    CloseOwned(outputWrite);
    CloseOwned(inputRead);
    CloseOwned(errors);
    if (!ready)
        return;
    CloseHandle(process.hThread);
    m_process = process.hProcess;
    m_drain = std::thread(&ReaderChild::Drain, this);
}

ReaderChild::~ReaderChild() {
    End();
    CloseOwned(m_input);
    CloseOwned(m_output);
    CloseOwned(m_job);
    CloseOwned(m_process);
    CloseOwned(m_lineSeen);
}

// Everything from the pipe until its last writer is gone; past the limit the
// rest is drained and dropped, so the child never blocks on a full pipe.
void ReaderChild::Drain() {
    char chunk[16384];
    DWORD got = 0;
    while (ReadFile(m_output, chunk, sizeof(chunk), &got, nullptr) && got > 0) {
        std::lock_guard lock(m_mutex);
        if (m_text.size() + got > kChildOutputLimit) {
            m_cut = true;
            continue;
        }
        m_text.append(chunk, got);
        if (m_text.find('\n') != std::string::npos)
            SetEvent(m_lineSeen);
    }
    SetEvent(m_lineSeen);
}

// Whatever it started ends with it, so the pipe's last writer is gone.
void ReaderChild::End() {
    if (m_job)
        TerminateJobObject(m_job, ERROR_TIMEOUT);
    if (m_process)
        WaitForSingleObject(m_process, INFINITE);
    if (m_drain.joinable())
        m_drain.join();
}

ChildResult ReaderChild::Ended(ChildEnd end) {
    ChildResult result;
    result.end = end;
    if (end == ChildEnd::Exited)
        GetExitCodeProcess(m_process, &result.exitCode);
    End();
    result.outputCut = m_cut;
    std::string bound = BoundLineOf(m_text);
    result.output = bound.empty() ? m_text : m_text.substr(bound.size() + 1);
    return result;
}

bool ReaderChild::WaitBound(DWORD timeoutMs, HANDLE stop, ChildResult& ended) {
    if (!m_process) {
        ended.end = m_failed;
        ended.error = m_error;
        return false;
    }
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    HANDLE waits[] = {m_lineSeen, stop};
    DWORD waited = WaitForMultipleObjects(stop ? 2 : 1, waits, FALSE, timeoutMs);
    if (waited == WAIT_OBJECT_0 && !BoundLine().empty())
        return true;
    if (waited == WAIT_OBJECT_0) {
        // A binding that failed: its answer is on its way, then its end.
        ULONGLONG now = GetTickCount64();
        waits[0] = m_process;
        waited = WaitForMultipleObjects(stop ? 2 : 1, waits, FALSE,
                                        now < deadline ? static_cast<DWORD>(deadline - now) : 0);
    }
    ended = Ended(waited == WAIT_OBJECT_0  ? ChildEnd::Exited
                  : waited == WAIT_TIMEOUT ? ChildEnd::TimedOut
                                           : ChildEnd::Cancelled);
    return false;
}

std::string ReaderChild::BoundLine() {
    std::lock_guard lock(m_mutex);
    return BoundLineOf(m_text);
}

bool ReaderChild::Running() const {
    return m_process && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT;
}

ChildResult ReaderChild::Read(DWORD timeoutMs, HANDLE cancel) {
    if (!m_process) {
        ChildResult result;
        result.end = m_failed;
        result.error = m_error;
        return result;
    }
    // A child that has ended already (its binding failed) has its answer out;
    // the write then fails, and the wait returns at once.
    DWORD written = 0;
    WriteFile(m_input, kGoLine, sizeof(kGoLine) - 1, &written, nullptr);
    HANDLE waits[] = {m_process, cancel};
    DWORD waited = WaitForMultipleObjects(cancel ? 2 : 1, waits, FALSE, timeoutMs);
    return Ended(waited == WAIT_OBJECT_0  ? ChildEnd::Exited
                 : waited == WAIT_TIMEOUT ? ChildEnd::TimedOut
                                          : ChildEnd::Cancelled);
}
