#include "serve/ServeLog.h"

#include <cstdio>

namespace {

// How long Stop waits for a destination that takes nothing.
constexpr DWORD kStopWaitMs = 2000;

} // namespace

ServeLog::~ServeLog() {
    Stop();
}

void ServeLog::StartStream(HANDLE output) {
    m_output = output;
    m_thread = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
}

bool ServeLog::StartFile(const std::wstring& path, std::string& error) {
    m_path = path;
    m_toFile = true;
    OpenFile();
    if (m_output == INVALID_HANDLE_VALUE) {
        error = "cannot open the log file (Win32 error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    m_thread = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
    return true;
}

// Appended to; others may read it (and a support person's editor may hold it
// open) while the service writes.
void ServeLog::OpenFile() {
    m_output = CreateFileW(m_path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void ServeLog::Write(std::string text) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || m_lines.size() >= kQueueLimit) {
            m_dropped++;
            return;
        }
        m_lines.push_back(std::move(text));
    }
    m_wake.notify_one();
}

void ServeLog::Event(const std::string& text) {
    if (!m_toFile)
        return Write(text);
    std::string stamped;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        end = end == std::string::npos ? text.size() : end + 1;
        stamped += LogTimestamp() + " " + text.substr(begin, end - begin);
        begin = end;
    }
    Write(stamped);
}

void ServeLog::Stop() {
    if (!m_thread)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    // A destination that takes nothing keeps the thread: the process ends it.
    if (WaitForSingleObject(m_thread, kStopWaitMs) == WAIT_OBJECT_0 && m_toFile)
        CloseHandle(m_output);
    CloseHandle(m_thread);
    m_thread = nullptr;
}

DWORD WINAPI ServeLog::ThreadProc(void* self) {
    static_cast<ServeLog*>(self)->Work();
    return 0;
}

void ServeLog::Work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_lines.empty(); });
        if (m_lines.empty())
            return;
        std::string text = std::move(m_lines.front());
        m_lines.pop_front();
        unsigned long long dropped = m_dropped;
        m_dropped = 0;
        lock.unlock();
        if (dropped > 0)
            Put(LogTimestamp() + " " + std::to_string(dropped) +
                " log lines dropped: the log's destination was not taking them\n");
        Put(text);
        lock.lock();
    }
}

void ServeLog::Put(const std::string& text) {
    if (m_output == INVALID_HANDLE_VALUE || !m_output)
        return;
    std::string bytes;
    if (m_toFile) {
        for (char c : text) {
            if (c == '\n')
                bytes += '\r';
            bytes += c;
        }
    } else {
        bytes = text;
    }
    DWORD written = 0;
    WriteFile(m_output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    if (!m_toFile)
        return;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(m_output, &size) || size.QuadPart < kFileLimit)
        return;
    CloseHandle(m_output);
    MoveFileExW(m_path.c_str(), (m_path + L".1").c_str(), MOVEFILE_REPLACE_EXISTING);
    OpenFile();
}
