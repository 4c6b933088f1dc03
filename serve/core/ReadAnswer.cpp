#include "serve/core/ReadAnswer.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

using Json = nlohmann::ordered_json;

ReadAnswer Failure(unsigned status, AnswerOutcome outcome, const char* error) {
    Json json;
    json["schema_version"] = kSchemaVersion;
    json["error"] = error;
    json["outcome"] = OutcomeWord(outcome);
    return {status, OutcomeWord(outcome), json.dump()};
}

const ReadExitInfo* FindExit(unsigned long code) {
    for (const ReadExitInfo& info : kReadExits) {
        if (static_cast<unsigned long>(info.code) == code)
            return &info;
    }
    return nullptr;
}

// The outcome word of the console reader's JSON in the child's output: when
// it ended with an exit code the reader writes its JSON with, and the output
// is that JSON whole, naming the same exit code and one of the reader's own
// outcomes. Null otherwise.
const char* ReaderOutcome(const ChildResult& child) {
    const ReadExitInfo* exit = FindExit(child.exitCode);
    if (!exit || !exit->json || child.outputCut)
        return nullptr;
    Json json = Json::parse(child.output, nullptr, false);
    if (!json.is_object())
        return nullptr;
    auto code = json.find("exit_code");
    if (code == json.end() || !code->is_number_unsigned() ||
        code->get<uint64_t>() != child.exitCode)
        return nullptr;
    auto outcome = json.find("outcome");
    if (outcome == json.end() || !outcome->is_string())
        return nullptr;
    for (const OutcomeInfo& info : kOutcomes) {
        if (!info.service && outcome->get_ref<const std::string&>() == info.word)
            return info.word;
    }
    return nullptr;
}

} // namespace

ReadAnswer AnswerOfChild(const ChildResult& child, unsigned timeoutSeconds) {
    char text[160];
    switch (child.end) {
    case ChildEnd::Cancelled:
        return {};
    case ChildEnd::NotStarted:
        snprintf(text, sizeof(text), "Lumvex_Read.exe could not be started (Win32 error %lu)",
                 child.error);
        return Failure(500, AnswerOutcome::ReaderNotStarted, text);
    case ChildEnd::NoFolder:
        return NoFolderAnswer(child.error);
    case ChildEnd::TimedOut:
        snprintf(text, sizeof(text),
                 "the reader library did not return within %u seconds; the read was ended",
                 timeoutSeconds);
        return Failure(504, AnswerOutcome::LibraryTimedOut, text);
    case ChildEnd::Exited:
        break;
    }
    if (const char* outcome = ReaderOutcome(child))
        return {200, outcome, child.output};
    snprintf(text, sizeof(text),
             "the reader library failed: the read ended with status 0x%08lX and no answer",
             child.exitCode);
    return Failure(502, AnswerOutcome::LibraryFailed, text);
}

ReadAnswer NoFolderAnswer(unsigned long error) {
    char text[120];
    snprintf(text, sizeof(text), "no working folder for the read (Win32 error %lu)", error);
    return Failure(500, AnswerOutcome::ReaderNotStarted, text);
}

ReadAnswer BusyAnswer() {
    return Failure(409, AnswerOutcome::Busy, "the reader is busy: try again shortly");
}

bool NextAttempt(const ReadAnswer& answer, uint64_t attemptStartedMs, uint64_t waitMs,
                 uint64_t& nextMs) {
    if (answer.outcome != OutcomeWord(AnswerOutcome::NoCard))
        return false;
    uint64_t next = attemptStartedMs + kWaitPaceMs;
    if (next >= waitMs)
        return false;
    nextMs = next;
    return true;
}
