#pragma once
// The one reader and its callers: reads run one at a time on a worker thread
// of their own, each as a console reader child; the callers wait in a short
// bounded queue. A caller that goes away leaves the queue at once, and a read
// of its that is running is ended. While idle, the worker keeps the next
// read's child prepared: started and bound to the library, waiting to read.

#include "serve/ReaderChild.h"
#include "serve/core/ServeSettings.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// What a read answers: the HTTP status and the JSON body. Status 0: the
// caller went away and nothing is to be sent.
struct ReadAnswer {
    unsigned status = 0;
    std::string body;
};

// One caller's place: in the queue, then at the reader.
class ReadTicket {
  public:
    using Done = std::function<void(ReadAnswer)>;
    ReadTicket(unsigned waitSeconds, Done done);
    ~ReadTicket();
    ReadTicket(const ReadTicket&) = delete;
    ReadTicket& operator=(const ReadTicket&) = delete;

    unsigned WaitSeconds() const { return m_waitSeconds; }
    HANDLE CancelEvent() const { return m_cancel; }
    void Finish(ReadAnswer answer) { m_done(std::move(answer)); }

  private:
    unsigned m_waitSeconds;
    Done m_done;
    HANDLE m_cancel; // set when the caller is gone
};

class ReadQueue {
  public:
    // `readerExe`: Lumvex_Read.exe beside the service.
    ReadQueue(const ServeSettings& settings, std::wstring readerExe);
    ~ReadQueue();
    ReadQueue(const ReadQueue&) = delete;
    ReadQueue& operator=(const ReadQueue&) = delete;

    // Prepares the first read's child, which tells whether the library
    // binds, and starts the worker.
    void Start();

    // Ends the read running, if any, and the prepared child (their folders
    // removed), turns away the callers waiting, and stops the worker.
    void Stop();

    // Queues a read; `done` is called on the worker thread with the answer.
    // Null when the reader is busy and the queue full.
    std::shared_ptr<ReadTicket> Submit(unsigned waitSeconds, ReadTicket::Done done);

    // The caller went away: its place is freed, its read ended.
    void Cancel(const std::shared_ptr<ReadTicket>& ticket);

    // The status answer: version, whether the library binds as the last
    // prepared child found it, whether a read is running and how many wait.
    // It starts nothing: no request reaches the library through it.
    std::string StatusJson();

  private:
    void Work();
    ReadAnswer Read(ReadTicket& ticket);
    // One attempt of a read: the prepared child when it is still good,
    // otherwise a fresh one.
    ChildResult RunAttempt(HANDLE cancel);
    // Replaces the prepared child with one started now, and records what its
    // binding says about the library.
    void Prepare();
    // The prepared child has ended, or the library's file changed since it
    // was prepared.
    bool PreparedStale();
    std::string LibraryStamp() const;

    const ServeSettings m_settings;
    const std::wstring m_readerExe;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<ReadTicket>> m_waiting;
    std::shared_ptr<ReadTicket> m_current; // the read running, if any
    bool m_stopping = false;
    HANDLE m_stop;                    // set by Stop(): ends a preparation
    nlohmann::ordered_json m_library; // the binding's answer, as --check-library gives it
    bool m_libraryBound = false;
    // The worker's alone: the child waiting for the next read, and the
    // library's file as it was when the last child was prepared.
    std::unique_ptr<ReaderChild> m_prepared;
    std::string m_preparedStamp;
    std::thread m_worker;
};
