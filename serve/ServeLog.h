#pragma once
// The service's log: lines go into a short bounded queue and a thread of the
// log's own writes them out, so that a destination that stops taking them (a
// console whose Quick Edit selection holds its output, a full pipe, a slow
// disk) never holds up the thread that answers requests. When the queue is
// full a line is dropped and counted, and the count is written when lines
// flow again.

#include "serve/LogSink.h"

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

class ServeLog : public LogSink {
  public:
    ServeLog() = default;
    ~ServeLog();
    ServeLog(const ServeLog&) = delete;
    ServeLog& operator=(const ServeLog&) = delete;

    // Lines to a console or a pipe, as they are (the console run).
    void StartStream(HANDLE output);
    // Lines to a UTF-8 file, each with its time, CRLF line ends; over
    // kFileLimit bytes the file becomes `<path>.1` (replacing the older one)
    // and a new one is begun. False when the file cannot be opened.
    bool StartFile(const std::wstring& path, std::string& error);

    // Queues `text` (one or more lines, each ending in '\n'). Never waits for
    // the destination.
    void Write(std::string text) override;
    // An event, not a request: stamped with the time when the log is a file.
    void Event(const std::string& text) override;

    // Writes what is queued, waiting for the destination at most a moment.
    void Stop();

    static constexpr LONGLONG kFileLimit = 1024 * 1024;
    static constexpr size_t kQueueLimit = 1000;

  private:
    static DWORD WINAPI ThreadProc(void* self);
    void Work();
    void Put(const std::string& text);
    void OpenFile();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::string> m_lines;
    unsigned long long m_dropped = 0;
    bool m_stopping = false;
    bool m_toFile = false;
    std::wstring m_path;
    HANDLE m_output = INVALID_HANDLE_VALUE;
    HANDLE m_thread = nullptr;
};
