#include "serve/ReadQueue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// A wait tries a read at this pace: a real device takes about a second per
// attempt, card or not.
constexpr auto kWaitPace = std::chrono::milliseconds(1000);
// How old the library check may be before a status request asks for another.
constexpr auto kCheckAge = std::chrono::seconds(5);

ReadAnswer Failure(unsigned status, const char* outcome, const std::string& error) {
    Json json;
    json["error"] = error;
    json["outcome"] = outcome;
    return {status, json.dump()};
}

// The console reader's answer as it wrote it, when it wrote one; otherwise
// why there is none. `outcome` receives the reader's outcome.
ReadAnswer AnswerOf(const ChildResult& child, unsigned timeoutSeconds, std::string& outcome) {
    char text[160];
    switch (child.end) {
    case ChildEnd::NoFolder:
        snprintf(text, sizeof(text), "no working folder for the read (Win32 error %lu)",
                 child.error);
        return Failure(500, "reader_not_started", text);
    case ChildEnd::NotStarted:
        snprintf(text, sizeof(text), "Lumvex_Read.exe could not be started (Win32 error %lu)",
                 child.error);
        return Failure(500, "reader_not_started", text);
    case ChildEnd::TimedOut:
    case ChildEnd::Cancelled:
        snprintf(text, sizeof(text),
                 "the reader library did not return within %u seconds; the read was ended",
                 timeoutSeconds);
        return Failure(504, "library_timed_out", text);
    case ChildEnd::Exited:
        break;
    }
    Json json = Json::parse(child.output, nullptr, false);
    if (!child.outputCut && json.is_object() && json.contains("outcome") &&
        json["outcome"].is_string()) {
        outcome = json["outcome"].get<std::string>();
        return {200, child.output};
    }
    snprintf(text, sizeof(text),
             "the reader library failed: the read ended with status 0x%08lX and no answer",
             child.exitCode);
    return Failure(502, "library_failed", text);
}

} // namespace

ReadTicket::ReadTicket(unsigned waitSeconds, Done done)
    : m_waitSeconds(waitSeconds), m_done(std::move(done)) {}

ReadQueue::ReadQueue(const ServeSettings& settings, RunAttempt attempt)
    : m_settings(settings), m_attempt(std::move(attempt)) {}

ReadQueue::~ReadQueue() {
    Stop();
}

void ReadQueue::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (const auto& ticket : m_waiting)
            ticket->Gone().Set();
        m_waiting.clear();
        if (m_current)
            m_current->Gone().Set();
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void ReadQueue::Start() {
    CheckLibrary();
    m_worker = std::thread(&ReadQueue::Work, this);
}

std::shared_ptr<ReadTicket> ReadQueue::Submit(unsigned waitSeconds, ReadTicket::Done done) {
    std::lock_guard lock(m_mutex);
    size_t taken = m_waiting.size() + (m_current ? 1 : 0);
    if (m_stopping || taken > m_settings.queueLength)
        return nullptr;
    auto ticket = std::make_shared<ReadTicket>(waitSeconds, std::move(done));
    m_waiting.push_back(ticket);
    m_wake.notify_all();
    return ticket;
}

void ReadQueue::Cancel(const std::shared_ptr<ReadTicket>& ticket) {
    std::lock_guard lock(m_mutex);
    std::erase(m_waiting, ticket);
    ticket->Gone().Set();
}

std::string ReadQueue::StatusJson() {
    std::lock_guard lock(m_mutex);
    if (Clock::now() - m_checkedAt > kCheckAge && !m_checkWanted && !m_current) {
        m_checkWanted = true;
        m_wake.notify_all();
    }
    Json json;
    json["service"] = "Lumvex_Serve";
    json["version"] = LUMVEX_VERSION;
    json["library_bound"] = m_libraryBound;
    json["library"] = m_library;
    json["read_running"] = m_current != nullptr;
    json["reads_waiting"] = m_waiting.size();
    return json.dump();
}

void ReadQueue::Work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_waiting.empty() || m_checkWanted; });
        if (m_stopping)
            return;
        if (m_waiting.empty()) {
            m_checkWanted = false;
            lock.unlock();
            CheckLibrary();
            lock.lock();
            continue;
        }
        m_current = m_waiting.front();
        m_waiting.pop_front();
        std::shared_ptr<ReadTicket> ticket = m_current;
        lock.unlock();
        ReadAnswer answer = Read(*ticket);
        lock.lock();
        m_current.reset();
        lock.unlock();
        ticket->Finish(std::move(answer));
        lock.lock();
    }
}

ReadAnswer ReadQueue::Read(ReadTicket& ticket) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(ticket.WaitSeconds());
    for (;;) {
        const Clock::time_point started = Clock::now();
        ChildResult child =
            m_attempt(Attempt::Read, m_settings.libraryTimeout * 1000, &ticket.Gone());
        if (child.end == ChildEnd::Cancelled)
            return {};
        std::string outcome;
        ReadAnswer answer = AnswerOf(child, m_settings.libraryTimeout, outcome);
        if (outcome != "no_card")
            return answer;
        Clock::time_point next = started + kWaitPace;
        if (next >= deadline)
            return answer;
        auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
        if (ticket.Gone().WaitFor(std::max(pause, std::chrono::milliseconds(0))))
            return {};
    }
}

void ReadQueue::CheckLibrary() {
    ChildResult child = m_attempt(Attempt::CheckLibrary, m_settings.libraryTimeout * 1000, nullptr);
    std::string outcome;
    ReadAnswer answer = AnswerOf(child, m_settings.libraryTimeout, outcome);
    Json library = Json::parse(answer.body, nullptr, false);
    std::lock_guard lock(m_mutex);
    m_library = library.is_discarded() ? Json() : library;
    m_libraryBound = outcome == "library_bound";
    m_checkedAt = Clock::now();
}
