#pragma once
// The one reader and its callers: reads run one at a time on a worker thread
// of their own, each as a run of the console reader; the callers wait in a
// short bounded queue. A caller that goes away leaves the queue at once, and
// a read of its that is running is ended. While idle, the worker keeps the
// next read's reader prepared: started and bound to the library, waiting to
// read.

#include "serve/CancelEvent.h"
#include "serve/core/ReadAnswer.h"
#include "serve/core/ServeSettings.h"

#include <nlohmann/json.hpp>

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

// What runs the console reader for the queue, on its worker thread alone: on
// Windows a child process prepared ahead of its read (PreparedReader), in the
// native tests a stand-in.
class ReaderRuns {
  public:
    // Gets the next read's reader ready and says what the library's binding
    // gave: the --check-library object as the reader wrote it, or how the
    // binding ended. Cheap when the reader prepared before is still good.
    // Ended early (Cancelled) when `stop` is set.
    virtual ChildResult Prepare(unsigned timeoutMs, CancelEvent& stop) = 0;
    // One read, by the prepared reader when it is still good: at most
    // `timeoutMs`, ended early (Cancelled) when `cancel` is set.
    virtual ChildResult Read(unsigned timeoutMs, CancelEvent& cancel) = 0;
    // Ends the prepared reader, if any: the queue stops.
    virtual void Release() = 0;

  protected:
    ~ReaderRuns() = default;
};

class ReadQueue {
  public:
    // `mode`: how this copy runs, as the status answer names it ("service",
    // "logon", "console"); each change in what the library's binding gave
    // goes to `log`.
    ReadQueue(const ServeSettings& settings, ReaderRuns& runs, const char* mode, LogSink& log);
    ~ReadQueue();
    ReadQueue(const ReadQueue&) = delete;
    ReadQueue& operator=(const ReadQueue&) = delete;

    // Prepares the first read's reader, which tells whether the library
    // binds, and starts the worker.
    void Start();

    // Ends the read running, if any, and the prepared reader, turns away the
    // callers waiting, and stops the worker.
    void Stop();

    // Queues a read; `done` is called on the worker thread with the answer.
    // Null when the reader is busy and the queue full.
    std::shared_ptr<ReadTicket> Submit(unsigned waitSeconds, ReadTicket::Done done);

    // The caller went away: its place is freed, its read ended.
    void Cancel(const std::shared_ptr<ReadTicket>& ticket);

    // The status answer: version, mode, whether the library binds as the
    // last prepared reader found it, whether a read is running and how many
    // wait. It starts nothing: no request reaches the library through it.
    std::string StatusJson();

  private:
    void Work();
    ReadAnswer Read(ReadTicket& ticket);
    // Has the next read's reader prepared, and records what its binding
    // says of the library.
    void Prepare();

    const ServeSettings m_settings;
    ReaderRuns& m_runs;
    const char* const m_mode;
    LogSink& m_log;
    std::string m_loggedCheck; // what the binding gave, as last logged
    CancelEvent m_stop;        // set by Stop(): ends a preparation
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<ReadTicket>> m_waiting;
    std::shared_ptr<ReadTicket> m_current; // the read running, if any
    bool m_stopping = false;
    nlohmann::ordered_json m_library; // the binding's answer, as --check-library gives it
    bool m_libraryBound = false;
    std::thread m_worker;
};
