#pragma once
// The one reader and its callers: reads run one at a time on a worker thread
// of their own, each as a console reader child; the callers wait in a short
// bounded queue. A caller that goes away leaves the queue at once, and a read
// of its that is running is ended.

#include "serve/CancelEvent.h"
#include "serve/core/ReadAnswer.h"
#include "serve/core/ServeSettings.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class LogSink;

// One caller's place: in the queue, then at the reader.
class ReadTicket {
  public:
    using Done = std::function<void(ReadAnswer)>;
    ReadTicket(unsigned waitSeconds, Done done);
    ReadTicket(const ReadTicket&) = delete;
    ReadTicket& operator=(const ReadTicket&) = delete;

    unsigned WaitSeconds() const { return m_waitSeconds; }
    CancelEvent& Gone() { return m_gone; }
    void Finish(ReadAnswer answer) { m_done(std::move(answer)); }

  private:
    unsigned m_waitSeconds;
    Done m_done;
    CancelEvent m_gone; // set when the caller is gone
};

// What one run of the console reader is for.
enum class Attempt { Read, CheckLibrary };

// Runs the console reader once and says how it ended: at most `timeoutMs`,
// ended early when `cancel` (if any) is set. The service runs the real one
// as a child process in a working folder of its own (Lumvex_Serve.cpp); the
// native tests put a stand-in in its place.
using RunAttempt =
    std::function<ChildResult(Attempt what, unsigned timeoutMs, CancelEvent* cancel)>;

class ReadQueue {
  public:
    // `attempt` runs the console reader once; `mode`: how this copy runs, as
    // the status answer names it ("service", "logon", "console"); each change
    // in the library check's result goes to `log`.
    ReadQueue(const ServeSettings& settings, RunAttempt attempt, const char* mode, LogSink& log);
    ~ReadQueue();
    ReadQueue(const ReadQueue&) = delete;
    ReadQueue& operator=(const ReadQueue&) = delete;

    // Starts the worker after checking once whether the library binds.
    void Start();

    // Ends the read running, if any (its folder removed), turns away the
    // callers waiting, and stops the worker.
    void Stop();

    // Queues a read; `done` is called on the worker thread with the answer.
    // Null when the reader is busy and the queue full.
    std::shared_ptr<ReadTicket> Submit(unsigned waitSeconds, ReadTicket::Done done);

    // The caller went away: its place is freed, its read ended.
    void Cancel(const std::shared_ptr<ReadTicket>& ticket);

    // The status answer: version, mode, whether the library binds as last checked
    // (again in the background when that is older than a few seconds),
    // whether a read is running and how many wait.
    std::string StatusJson();

  private:
    void Work();
    ReadAnswer Read(ReadTicket& ticket);
    void CheckLibrary();

    const ServeSettings m_settings;
    const RunAttempt m_attempt;
    const char* const m_mode;
    LogSink& m_log;
    std::string m_loggedCheck; // the check's result as last logged
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<ReadTicket>> m_waiting;
    std::shared_ptr<ReadTicket> m_current; // the read running, if any
    bool m_checkWanted = false;
    bool m_stopping = false;
    nlohmann::ordered_json m_library; // the console reader's --check-library answer
    bool m_libraryBound = false;
    std::chrono::steady_clock::time_point m_checkedAt;
    std::thread m_worker;
};
