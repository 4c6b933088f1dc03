// What the end of a reader child answers, end by end: every exit code of the
// console reader with and without its JSON, a crash, a time-out, a child not
// started, output that is not the reader's JSON; the wait's rule for trying
// again; the busy answer.

#include "serve/core/ReadAnswer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

// The console reader's JSON as it writes it: indented, a line end at the end.
std::string ReaderJson(const char* outcome, unsigned long exitCode) {
    return std::string("{\n  \"schema_version\": 1,\n  \"outcome\": \"") + outcome +
           "\",\n  \"exit_code\": " + std::to_string(exitCode) + "\n}\n";
}

ChildResult Exited(unsigned long exitCode, std::string output, bool cut = false) {
    ChildResult child;
    child.end = ChildEnd::Exited;
    child.exitCode = exitCode;
    child.output = std::move(output);
    child.outputCut = cut;
    return child;
}

ChildResult Ended(ChildEnd end, unsigned long error = 0) {
    ChildResult child;
    child.end = end;
    child.error = error;
    return child;
}

struct EndCase {
    const char* name;
    ChildResult child;
    unsigned status;
    const char* outcome;
    const char* errorHas; // a failure's error text holds this; "" for a relayed JSON
};

TEST(ReadAnswerTest, EachEndOfTheChild) {
    const std::string card = ReaderJson("card_read", 0);
    const EndCase cases[] = {
        // Every exit code the console reader writes its JSON with: relayed.
        {"card read", Exited(0, card), 200, "card_read", ""},
        {"library bound", Exited(0, ReaderJson("library_bound", 0)), 200, "library_bound", ""},
        {"photo not written", Exited(1, ReaderJson("card_read", 1)), 200, "card_read", ""},
        {"no device", Exited(3, ReaderJson("no_device", 3)), 200, "no_device", ""},
        {"no card", Exited(4, ReaderJson("no_card", 4)), 200, "no_card", ""},
        {"library not found", Exited(5, ReaderJson("library_not_found", 5)), 200,
         "library_not_found", ""},
        {"entry points missing", Exited(6, ReaderJson("entry_points_missing", 6)), 200,
         "entry_points_missing", ""},
        {"photo left", Exited(7, ReaderJson("card_read", 7)), 200, "card_read", ""},
        // The exit codes it writes no JSON with: the reader's own failures.
        {"wrong arguments", Exited(2, ""), 502, "library_failed", "status 0x00000002"},
        {"output failed, half written", Exited(8, card.substr(0, 30)), 502, "library_failed",
         "status 0x00000008"},
        {"output failed, written whole", Exited(8, card), 502, "library_failed",
         "status 0x00000008"},
        {"interrupted", Exited(9, ""), 502, "library_failed", "status 0x00000009"},
        {"unexpected failure", Exited(10, ""), 502, "library_failed", "status 0x0000000A"},
        // Crashes: an exception code, whatever was written before it.
        {"access violation", Exited(0xC0000005, ""), 502, "library_failed", "status 0xC0000005"},
        {"crash after a whole JSON", Exited(0xC0000005, card), 502, "library_failed",
         "status 0xC0000005"},
        {"stack overflow", Exited(0xC00000FD, ""), 502, "library_failed", "status 0xC00000FD"},
        {"an exit code the reader has not", Exited(11, ReaderJson("card_read", 11)), 502,
         "library_failed", "status 0x0000000B"},
        // Output that is not the reader's JSON.
        {"printed nothing", Exited(0, ""), 502, "library_failed", "status 0x00000000"},
        {"printed nothing, no card's code", Exited(4, ""), 502, "library_failed", "and no answer"},
        {"not JSON", Exited(0, "Segmentation fault\n"), 502, "library_failed", "and no answer"},
        {"JSON cut short", Exited(0, card.substr(0, card.size() / 2)), 502, "library_failed",
         "and no answer"},
        {"JSON with more after it", Exited(0, card + "{}"), 502, "library_failed", "and no answer"},
        {"an array", Exited(0, "[1]"), 502, "library_failed", "and no answer"},
        {"output over the limit", Exited(0, card, true), 502, "library_failed", "and no answer"},
        {"another exit code in the JSON", Exited(4, card), 502, "library_failed", "and no answer"},
        {"exit_code missing", Exited(0, R"({"outcome": "card_read"})"), 502, "library_failed",
         "and no answer"},
        {"exit_code as text", Exited(0, R"({"outcome": "card_read", "exit_code": "0"})"), 502,
         "library_failed", "and no answer"},
        {"outcome missing", Exited(0, R"({"exit_code": 0})"), 502, "library_failed",
         "and no answer"},
        {"outcome not a text", Exited(0, R"({"outcome": 0, "exit_code": 0})"), 502,
         "library_failed", "and no answer"},
        {"outcome unknown", Exited(0, ReaderJson("card_maybe", 0)), 502, "library_failed",
         "and no answer"},
        {"outcome of the service's own", Exited(0, ReaderJson("library_failed", 0)), 502,
         "library_failed", "and no answer"},
        {"outcome busy", Exited(0, ReaderJson("busy", 0)), 502, "library_failed", "and no answer"},
        // Ends of the child's run itself.
        {"not started", Ended(ChildEnd::NotStarted, 2), 500, "reader_not_started",
         "could not be started (Win32 error 2)"},
        {"timed out", Ended(ChildEnd::TimedOut), 504, "library_timed_out", "within 15 seconds"},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReadAnswer answer = AnswerOfChild(c.child, 15);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.outcome, c.outcome);
        if (c.status == 200) {
            EXPECT_EQ(answer.body, c.child.output);
            continue;
        }
        // The service's own body: schema_version first, then why, then the word.
        nlohmann::ordered_json body = nlohmann::ordered_json::parse(answer.body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << answer.body;
        ASSERT_EQ(body.size(), 3u) << answer.body;
        EXPECT_EQ(body.begin().key(), "schema_version");
        EXPECT_EQ(body["schema_version"], 1);
        EXPECT_EQ(body["outcome"], c.outcome);
        ASSERT_TRUE(body["error"].is_string());
        EXPECT_NE(body["error"].get<std::string>().find(c.errorHas), std::string::npos)
            << body["error"];
    }
}

TEST(ReadAnswerTest, CancelledChildAnswersNothing) {
    ReadAnswer answer = AnswerOfChild(Ended(ChildEnd::Cancelled), 15);
    EXPECT_EQ(answer.status, 0u);
    EXPECT_EQ(answer.outcome, "");
    EXPECT_EQ(answer.body, "");
}

TEST(ReadAnswerTest, ServiceAnswers) {
    struct Case {
        const char* name;
        ReadAnswer answer;
        unsigned status;
        const char* body;
    } cases[] = {
        {"busy", BusyAnswer(), 409,
         R"({"schema_version":1,"error":"the reader is busy: try again shortly","outcome":"busy"})"},
        {"no folder", NoFolderAnswer(5), 500,
         R"j({"schema_version":1,"error":"no working folder for the read (Win32 error 5)",)j"
         R"j("outcome":"reader_not_started"})j"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.answer.status, c.status);
        EXPECT_EQ(c.answer.body, c.body);
        EXPECT_EQ(nlohmann::json::parse(c.answer.body)["outcome"], c.answer.outcome);
    }
}

TEST(ReadAnswerTest, WaitTriesAgainOnlyAfterNoCardAndWithinTheWait) {
    const ReadAnswer noCard = AnswerOfChild(Exited(4, ReaderJson("no_card", 4)), 15);
    const ReadAnswer card = AnswerOfChild(Exited(0, ReaderJson("card_read", 0)), 15);
    constexpr uint64_t P = kWaitPaceMs;
    struct Case {
        const char* name;
        ReadAnswer answer;
        uint64_t startedMs, waitMs; // the attempt's start and the wait, from the wait's start
        bool again;
    } cases[] = {
        {"no card, time left", noCard, 0, 3 * P, true},
        {"no card, a later attempt", noCard, 2 * P, 20 * P, true},
        {"no card, a pace and a moment left", noCard, 0, P + 1, true},
        {"no card, the next would start as the wait ends", noCard, 0, P, false},
        {"no card, less than a pace left", noCard, 2 * P + P * 7 / 10, 3 * P, false},
        {"no card, no wait asked", noCard, 0, 0, false},
        {"no card, the attempt began after the wait's end", noCard, 3 * P + P / 2, 3 * P, false},
        {"card read", card, 0, 3 * P, false},
        {"no device", AnswerOfChild(Exited(3, ReaderJson("no_device", 3)), 15), 0, 3 * P, false},
        {"library not found", AnswerOfChild(Exited(5, ReaderJson("library_not_found", 5)), 15), 0,
         3 * P, false},
        {"crash", AnswerOfChild(Exited(0xC0000005, ""), 15), 0, 3 * P, false},
        {"no JSON with the no-card code", AnswerOfChild(Exited(4, ""), 15), 0, 3 * P, false},
        {"time-out", AnswerOfChild(Ended(ChildEnd::TimedOut), 15), 0, 3 * P, false},
        {"not started", AnswerOfChild(Ended(ChildEnd::NotStarted, 2), 15), 0, 3 * P, false},
        {"cancelled", AnswerOfChild(Ended(ChildEnd::Cancelled), 15), 0, 3 * P, false},
        {"busy", BusyAnswer(), 0, 3 * P, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t next = 12345;
        ASSERT_EQ(NextAttempt(c.answer, c.startedMs, c.waitMs, next), c.again);
        EXPECT_EQ(next, c.again ? c.startedMs + kWaitPaceMs : 12345u);
    }
}

} // namespace
