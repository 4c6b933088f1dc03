#include "serve/ReadQueue.h"

#include "console/GbkUtf8.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// A wait tries a read at this pace, start to start: each attempt's child is
// prepared during the pause before it, so an attempt costs only the read (a
// real device takes about a second per attempt, card or not).
constexpr auto kWaitPace = std::chrono::milliseconds(250);
// How often the idle worker looks whether the prepared child still runs and
// the library's file is unchanged: a look at the file, no child started.
constexpr auto kLookPace = std::chrono::seconds(2);
// What the service's children are asked for besides --wait-for-go.
constexpr wchar_t kReaderArguments[] = L"";
// The library's file, which the console reader loads from its own folder or
// else from the system directory.
constexpr wchar_t kLibraryFileName[] = L"\\Lumvex.dll";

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
    : m_waitSeconds(waitSeconds), m_done(std::move(done)),
      m_cancel(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

ReadTicket::~ReadTicket() {
    if (m_cancel)
        CloseHandle(m_cancel);
}

ReadQueue::ReadQueue(const ServeSettings& settings, std::wstring readerExe)
    : m_settings(settings), m_readerExe(std::move(readerExe)),
      m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

ReadQueue::~ReadQueue() {
    Stop();
    m_prepared.reset();
    if (m_stop)
        CloseHandle(m_stop);
}

void ReadQueue::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (const auto& ticket : m_waiting)
            SetEvent(ticket->CancelEvent());
        m_waiting.clear();
        if (m_current)
            SetEvent(m_current->CancelEvent());
    }
    SetEvent(m_stop);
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
    SetEvent(ticket->CancelEvent());
}

std::string ReadQueue::StatusJson() {
    std::lock_guard lock(m_mutex);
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
        m_wake.wait_for(lock, kLookPace, [this] { return m_stopping || !m_waiting.empty(); });
        if (m_stopping)
            break;
        if (m_waiting.empty()) {
            lock.unlock();
            if (PreparedStale())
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
    m_prepared.reset();
}

ReadAnswer ReadQueue::Read(ReadTicket& ticket) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(ticket.WaitSeconds());
    for (;;) {
        const Clock::time_point started = Clock::now();
        ChildResult child = RunAttempt(ticket.CancelEvent());
        if (child.end == ChildEnd::Cancelled)
            return {};
        std::string outcome;
        ReadAnswer answer = AnswerOf(child, m_settings.libraryTimeout, outcome);
        if (outcome != "no_card")
            return answer;
        Clock::time_point next = started + kWaitPace;
        if (next >= deadline)
            return answer;
        Prepare();
        auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
        DWORD pauseMs = pause.count() > 0 ? static_cast<DWORD>(pause.count()) : 0;
        if (WaitForSingleObject(ticket.CancelEvent(), pauseMs) == WAIT_OBJECT_0)
            return {};
    }
}

ChildResult ReadQueue::RunAttempt(HANDLE cancel) {
    if (!m_prepared || PreparedStale()) {
        // Gone, crashed or bound to a file since changed: ended (its folder
        // removed) before another is started.
        m_prepared.reset();
        m_prepared = std::make_unique<ReaderChild>(m_readerExe, kReaderArguments,
                                                   WideFromUtf8(m_settings.workFolder));
    }
    std::unique_ptr<ReaderChild> child = std::move(m_prepared);
    return child->Read(m_settings.libraryTimeout * 1000, cancel);
}

void ReadQueue::Prepare() {
    m_prepared.reset();
    if (WaitForSingleObject(m_stop, 0) == WAIT_OBJECT_0)
        return;
    m_preparedStamp = LibraryStamp();
    auto child = std::make_unique<ReaderChild>(m_readerExe, kReaderArguments,
                                               WideFromUtf8(m_settings.workFolder));
    // A library that hangs while binding is ended by the read's own time-out.
    ChildResult ended;
    bool bound = child->WaitBound(m_settings.libraryTimeout * 1000, m_stop, ended);
    if (ended.end == ChildEnd::Cancelled)
        return;
    Json library;
    if (bound) {
        library = Json::parse(child->BoundLine(), nullptr, false);
        m_prepared = std::move(child);
    } else {
        std::string outcome;
        library =
            Json::parse(AnswerOf(ended, m_settings.libraryTimeout, outcome).body, nullptr, false);
    }
    std::lock_guard lock(m_mutex);
    m_library = library.is_discarded() ? Json() : library;
    m_libraryBound = bound;
}

bool ReadQueue::PreparedStale() {
    return (m_prepared && !m_prepared->Running()) || LibraryStamp() != m_preparedStamp;
}

// The library's files as the console reader looks for them (beside it, then
// in the system directory): size and times, or their absence.
std::string ReadQueue::LibraryStamp() const {
    wchar_t system[MAX_PATH];
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring paths[] = {
        m_readerExe.substr(0, m_readerExe.find_last_of(L"\\/")) + kLibraryFileName,
        std::wstring(system, length < MAX_PATH ? length : 0) + kLibraryFileName};
    std::string stamp;
    for (const std::wstring& path : paths) {
        WIN32_FILE_ATTRIBUTE_DATA file;
        char text[96] = "-;";
        if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &file))
            snprintf(text, sizeof(text), "%lu:%lu:%lu:%lu:%lu:%lu;", file.nFileSizeLow,
                     file.nFileSizeHigh, file.ftLastWriteTime.dwLowDateTime,
                     file.ftLastWriteTime.dwHighDateTime, file.ftCreationTime.dwLowDateTime,
                     file.ftCreationTime.dwHighDateTime);
        stamp += text;
    }
    return stamp;
}
