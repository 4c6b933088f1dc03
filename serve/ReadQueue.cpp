#include "serve/ReadQueue.h"

#include "serve/LogSink.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// How often the idle worker looks whether the prepared reader is still good
// (on Windows: the child still runs and the library's file is unchanged, a
// look at the file with no child started).
constexpr auto kLookPace = std::chrono::seconds(2);

} // namespace

ReadTicket::ReadTicket(unsigned waitSeconds, Done done)
    : m_waitSeconds(waitSeconds), m_done(std::move(done)) {}

ReadQueue::ReadQueue(const ServeSettings& settings, ReaderRuns& runs, const char* mode,
                     LogSink& log)
    : m_settings(settings), m_runs(runs), m_mode(mode), m_log(log) {}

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
    m_stop.Set();
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void ReadQueue::Start() {
    Prepare();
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
        m_wake.wait_for(lock, kLookPace, [this] { return m_stopping || !m_waiting.empty(); });
        if (m_stopping)
            break;
        if (m_waiting.empty()) {
            lock.unlock();
            Prepare();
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
        Prepare();
        lock.lock();
    }
    lock.unlock();
    m_runs.Release();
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
        ChildResult child = m_runs.Read(m_settings.libraryTimeout * 1000, ticket.Gone());
        ReadAnswer answer = AnswerOfChild(child, m_settings.libraryTimeout);
        uint64_t next = 0;
        if (!NextAttempt(answer, started, waitMs, next))
            return answer;
        // The next attempt's reader, during the pause before it.
        Prepare();
        const uint64_t now = sinceWaitStarted();
        if (ticket.Gone().WaitFor(std::chrono::milliseconds(next > now ? next - now : 0)))
            return {};
    }
}

void ReadQueue::Prepare() {
    ChildResult child = m_runs.Prepare(m_settings.libraryTimeout * 1000, m_stop);
    if (child.end == ChildEnd::Cancelled)
        return;
    ReadAnswer answer = AnswerOfChild(child, m_settings.libraryTimeout);
    Json library = Json::parse(answer.body, nullptr, false);
    std::string result = answer.outcome;
    if (library.is_object() && library.value("simulator", false) == true)
        result += " (the simulated library, not a reader's)";
    std::lock_guard lock(m_mutex);
    m_library = library.is_discarded() ? Json() : library;
    m_libraryBound = answer.outcome == OutcomeWord(AnswerOutcome::LibraryBound);
    if (result != m_loggedCheck) {
        m_loggedCheck = result;
        m_log.Event("Library check: " + result + "\n");
    }
}
