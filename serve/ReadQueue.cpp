#include "serve/ReadQueue.h"

#include "serve/LogSink.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// How old the library check may be before a status request asks for another.
constexpr auto kCheckAge = std::chrono::seconds(5);


} // namespace

ReadTicket::ReadTicket(unsigned waitSeconds, Done done)
    : m_waitSeconds(waitSeconds), m_done(std::move(done)) {}

ReadQueue::ReadQueue(const ServeSettings& settings, RunAttempt attempt, const char* mode,
                     LogSink& log)
    : m_settings(settings), m_attempt(std::move(attempt)), m_mode(mode), m_log(log) {}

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
    json["schema_version"] = kSchemaVersion;
    json["service"] = "Lumvex_Serve";
    json["version"] = LUMVEX_VERSION;
    json["mode"] = m_mode;
    json["library_bound"] = m_libraryBound;
    json["library"] = m_library;
    // A demo install must never pass for a real one.
    json["library"]["simulator"] =
        m_library.is_object() && m_library.value("simulator", false) == true;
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
    const Clock::time_point waitStarted = Clock::now();
    auto sinceWaitStarted = [waitStarted] {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - waitStarted)
                .count());
    };
    const uint64_t waitMs = ticket.WaitSeconds() * 1000ull;
    for (;;) {
        const uint64_t started = sinceWaitStarted();
        ChildResult child =
            m_attempt(Attempt::Read, m_settings.libraryTimeout * 1000, &ticket.Gone());
        ReadAnswer answer = AnswerOfChild(child, m_settings.libraryTimeout);
        uint64_t next = 0;
        if (!NextAttempt(answer, started, waitMs, next))
            return answer;
        const uint64_t now = sinceWaitStarted();
        if (ticket.Gone().WaitFor(std::chrono::milliseconds(next > now ? next - now : 0)))
            return {};
    }
}

void ReadQueue::CheckLibrary() {
    ChildResult child = m_attempt(Attempt::CheckLibrary, m_settings.libraryTimeout * 1000, nullptr);
    ReadAnswer answer = AnswerOfChild(child, m_settings.libraryTimeout);
    Json library = Json::parse(answer.body, nullptr, false);
    std::string result = answer.outcome;
    if (library.is_object() && library.value("simulator", false) == true)
        result += " (the simulated library, not a reader's)";
    std::lock_guard lock(m_mutex);
    m_library = library.is_discarded() ? Json() : library;
    m_libraryBound = answer.outcome == OutcomeWord(AnswerOutcome::LibraryBound);
    m_checkedAt = Clock::now();
    if (result != m_loggedCheck) {
        m_loggedCheck = result;
        m_log.Event("Library check: " + result + "\n");
    }
}
