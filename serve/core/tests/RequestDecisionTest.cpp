// The decision on each request, from its facts alone: every refusal with its
// status, the preflight, status and read, and the headers of each answer.

#include "serve/core/RequestDecision.h"

#include "serve/core/ReadAnswer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr unsigned kPort = 47300;
const char* const kAllowed = "https://desk.example";

ServeSettings Settings() {
    ServeSettings settings;
    settings.port = kPort;
    settings.allowedOrigins = {kAllowed, "http://localhost:8080"};
    return settings;
}

// A request from the allowed page: POST /v1/read with every header it needs.
struct Request {
    ParseFault fault = ParseFault::None;
    std::string method = "POST";
    std::string target = "/v1/read";
    std::vector<std::string> host = {"127.0.0.1:47300"};
    std::vector<std::string> origin = {kAllowed};
    std::vector<std::string> client = {"page"};
    std::vector<std::string> privateNetwork;
    std::string body;
};

Decision Decide(const Request& request, const ServeSettings& settings = Settings()) {
    RequestFacts facts;
    facts.fault = request.fault;
    facts.method = request.method;
    facts.target = request.target;
    for (const std::string& v : request.host)
        facts.host.push_back(v);
    for (const std::string& v : request.origin)
        facts.origin.push_back(v);
    for (const std::string& v : request.client)
        facts.client.push_back(v);
    for (const std::string& v : request.privateNetwork)
        facts.privateNetwork.push_back(v);
    facts.body = request.body;
    return DecideRequest(facts, settings);
}

std::string HeaderValue(const std::vector<Header>& headers, const std::string& name) {
    for (const Header& header : headers) {
        if (header.first == name)
            return header.second;
    }
    return "(absent)";
}

struct RefusalCase {
    const char* name;
    Request request;
    unsigned status;
    const char* error;
    bool echoesOrigin;
};

Request With(void (*change)(Request&)) {
    Request request;
    change(request);
    return request;
}

TEST(RequestDecisionTest, RefusesEachWrongRequestWithItsStatus) {
    const RefusalCase cases[] = {
        {"malformed", With([](Request& r) { r.fault = ParseFault::Malformed; }), 400,
         "malformed request", false},
        {"headers too large", With([](Request& r) { r.fault = ParseFault::HeaderTooLarge; }), 431,
         "request headers too large", false},
        {"body too large", With([](Request& r) { r.fault = ParseFault::BodyTooLarge; }), 413,
         "request body too large", false},
        {"rebound host name", With([](Request& r) { r.host = {"evil.example:47300"}; }), 403,
         "host not allowed", false},
        {"host on another port", With([](Request& r) { r.host = {"127.0.0.1:47301"}; }), 403,
         "host not allowed", false},
        {"host without port", With([](Request& r) { r.host = {"localhost"}; }), 403,
         "host not allowed", false},
        {"host as a suffix", With([](Request& r) { r.host = {"x127.0.0.1:47300"}; }), 403,
         "host not allowed", false},
        {"no host", With([](Request& r) { r.host = {}; }), 403, "host not allowed", false},
        {"two hosts", With([](Request& r) {
             r.host = {"127.0.0.1:47300", "evil:47300"};
         }),
         403, "host not allowed", false},
        {"origin not listed", With([](Request& r) { r.origin = {"https://evil.example"}; }), 403,
         "origin not allowed", false},
        {"origin null", With([](Request& r) { r.origin = {"null"}; }), 403, "origin not allowed",
         false},
        {"origin with other case", With([](Request& r) { r.origin = {"https://DESK.example"}; }),
         403, "origin not allowed", false},
        {"origin with a slash", With([](Request& r) { r.origin = {"https://desk.example/"}; }), 403,
         "origin not allowed", false},
        {"origin of another scheme", With([](Request& r) { r.origin = {"http://desk.example"}; }),
         403, "origin not allowed", false},
        {"two origins", With([](Request& r) {
             r.origin = {kAllowed, kAllowed};
         }),
         403, "origin not allowed", false},
        {"read without client header", With([](Request& r) { r.client = {}; }), 403,
         "a read must carry the header Lumvex-Client", true},
        {"read with empty client header", With([](Request& r) { r.client = {""}; }), 403,
         "a read must carry the header Lumvex-Client", true},
        {"program without client header", With([](Request& r) {
             r.origin = {};
             r.client = {};
         }),
         403, "a read must carry the header Lumvex-Client", false},
        {"unknown path", With([](Request& r) { r.target = "/v1/photo"; }), 404, "no such path",
         true},
        {"path with query", With([](Request& r) { r.target = "/v1/read?x=1"; }), 404,
         "no such path", true},
        {"absolute target", With([](Request& r) { r.target = "http://127.0.0.1:47300/v1/read"; }),
         404, "no such path", true},
        {"GET of read", With([](Request& r) { r.method = "GET"; }), 405, "method not allowed",
         true},
        {"POST of status", With([](Request& r) { r.target = "/v1/status"; }), 405,
         "method not allowed", true},
        {"lower-case method", With([](Request& r) { r.method = "post"; }), 405,
         "method not allowed", true},
        {"preflight without origin", With([](Request& r) {
             r.method = "OPTIONS";
             r.origin = {};
         }),
         403, "a preflight is answered for allowed origins only", false},
        {"preflight from another origin", With([](Request& r) {
             r.method = "OPTIONS";
             r.origin = {"https://evil.example"};
         }),
         403, "origin not allowed", false},
        {"body not JSON", With([](Request& r) { r.body = "wait"; }), 400,
         "the body must be empty or a JSON object", true},
        {"body an array", With([](Request& r) { r.body = "[1]"; }), 400,
         "the body must be empty or a JSON object", true},
        {"wait too long", With([](Request& r) { r.body = R"({"wait_seconds": 31})"; }), 400,
         "wait_seconds must be a whole number from 0 to 30", true},
        {"wait negative", With([](Request& r) { r.body = R"({"wait_seconds": -1})"; }), 400,
         "wait_seconds must be a whole number from 0 to 30", true},
        {"wait fractional", With([](Request& r) { r.body = R"({"wait_seconds": 1.5})"; }), 400,
         "wait_seconds must be a whole number from 0 to 30", true},
        {"wait as text", With([](Request& r) { r.body = R"({"wait_seconds": "5"})"; }), 400,
         "wait_seconds must be a whole number from 0 to 30", true},
        {"unknown member", With([](Request& r) { r.body = R"({"wait_second": 5})"; }), 400,
         "unknown member \"wait_second\": the body takes wait_seconds only", true},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Decision decision = Decide(c.request);
        EXPECT_EQ(decision.verdict, Verdict::Refuse);
        EXPECT_EQ(decision.status, c.status);
        EXPECT_EQ(decision.error, c.error);
        std::vector<Header> headers = AnswerHeaders(decision);
        EXPECT_EQ(HeaderValue(headers, "Access-Control-Allow-Origin"),
                  c.echoesOrigin ? kAllowed : "(absent)");
        EXPECT_EQ(HeaderValue(headers, "Cache-Control"), "no-store");
        EXPECT_EQ(HeaderValue(headers, "X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(HeaderValue(headers, "Access-Control-Allow-Credentials"), "(absent)");
    }
}

struct AcceptedCase {
    const char* name;
    Request request;
    Verdict verdict;
    unsigned status;
    unsigned waitSeconds;
};

TEST(RequestDecisionTest, AcceptsWhatIsAllowed) {
    const AcceptedCase cases[] = {
        {"read from the allowed page", Request{}, Verdict::Read, 200, 0},
        {"read from a program", With([](Request& r) { r.origin = {}; }), Verdict::Read, 200, 0},
        {"second allowed origin", With([](Request& r) { r.origin = {"http://localhost:8080"}; }),
         Verdict::Read, 200, 0},
        {"host localhost", With([](Request& r) { r.host = {"localhost:47300"}; }), Verdict::Read,
         200, 0},
        {"host LOCALHOST", With([](Request& r) { r.host = {"LOCALHOST:47300"}; }), Verdict::Read,
         200, 0},
        {"host [::1]", With([](Request& r) { r.host = {"[::1]:47300"}; }), Verdict::Read, 200, 0},
        {"wait", With([](Request& r) { r.body = R"({"wait_seconds": 30})"; }), Verdict::Read, 200,
         30},
        {"wait zero", With([](Request& r) { r.body = R"({"wait_seconds": 0})"; }), Verdict::Read,
         200, 0},
        {"empty object", With([](Request& r) { r.body = "{}"; }), Verdict::Read, 200, 0},
        {"blank body", With([](Request& r) { r.body = " \r\n"; }), Verdict::Read, 200, 0},
        {"status", With([](Request& r) {
             r.method = "GET";
             r.target = "/v1/status";
             r.client = {};
         }),
         Verdict::Status, 200, 0},
        {"status from a program", With([](Request& r) {
             r.method = "GET";
             r.target = "/v1/status";
             r.origin = {};
         }),
         Verdict::Status, 200, 0},
        {"preflight of read", With([](Request& r) {
             r.method = "OPTIONS";
             r.client = {};
         }),
         Verdict::Preflight, 204, 0},
        {"preflight of status", With([](Request& r) {
             r.method = "OPTIONS";
             r.target = "/v1/status";
         }),
         Verdict::Preflight, 204, 0},
    };
    for (const AcceptedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Decision decision = Decide(c.request);
        EXPECT_EQ(decision.verdict, c.verdict) << decision.error;
        EXPECT_EQ(decision.status, c.status);
        EXPECT_EQ(decision.waitSeconds, c.waitSeconds);
    }
}

TEST(RequestDecisionTest, HostWithoutPortOnlyOnPort80) {
    ServeSettings settings = Settings();
    settings.port = 80;
    EXPECT_EQ(Decide(With([](Request& r) { r.host = {"localhost"}; }), settings).verdict,
              Verdict::Read);
    EXPECT_EQ(Decide(With([](Request& r) { r.host = {"localhost:80"}; }), settings).verdict,
              Verdict::Read);
}

TEST(RequestDecisionTest, NoOriginAllowedRefusesEveryPage) {
    ServeSettings settings = Settings();
    settings.allowedOrigins.clear();
    Decision decision = Decide(Request{}, settings);
    EXPECT_EQ(decision.status, 403u);
    EXPECT_EQ(decision.error, "origin not allowed");
    EXPECT_EQ(Decide(With([](Request& r) { r.origin = {}; }), settings).verdict, Verdict::Read);
}

TEST(RequestDecisionTest, WaitMaxFromTheSettings) {
    ServeSettings settings = Settings();
    settings.waitMax = 5;
    EXPECT_EQ(
        Decide(With([](Request& r) { r.body = R"({"wait_seconds": 5})"; }), settings).waitSeconds,
        5u);
    EXPECT_EQ(Decide(With([](Request& r) { r.body = R"({"wait_seconds": 6})"; }), settings).status,
              400u);
}

// The exact headers of each kind of answer.
TEST(RequestDecisionTest, AnswerHeaders) {
    struct HeadersCase {
        const char* name;
        Request request;
        std::vector<Header> expected;
    };
    const std::vector<Header> common = {{"Content-Type", "application/json; charset=utf-8"},
                                        {"Cache-Control", "no-store"},
                                        {"X-Content-Type-Options", "nosniff"},
                                        {"Vary", "Origin"}};
    auto plus = [&](std::vector<Header> more) {
        std::vector<Header> all = common;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // A preflight's 204 has no body, so no Content-Type.
    auto noBody = [&](std::vector<Header> more) {
        std::vector<Header> all(common.begin() + 1, common.end());
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const HeadersCase cases[] = {
        {"read from the allowed page", Request{},
         plus({{"Access-Control-Allow-Origin", kAllowed},
               {"Access-Control-Expose-Headers", "Retry-After"}})},
        {"read from a program", With([](Request& r) { r.origin = {}; }), common},
        {"refused origin", With([](Request& r) { r.origin = {"https://evil.example"}; }), common},
        {"preflight", With([](Request& r) { r.method = "OPTIONS"; }),
         noBody({{"Access-Control-Allow-Origin", kAllowed},
                 {"Access-Control-Allow-Methods", "POST, OPTIONS"},
                 {"Access-Control-Allow-Headers", "Lumvex-Client, Content-Type"},
                 {"Access-Control-Max-Age", "600"}})},
        {"preflight asking for the private network", With([](Request& r) {
             r.method = "OPTIONS";
             r.target = "/v1/status";
             r.privateNetwork = {"true"};
         }),
         noBody({{"Access-Control-Allow-Origin", kAllowed},
                 {"Access-Control-Allow-Methods", "GET, OPTIONS"},
                 {"Access-Control-Allow-Headers", "Lumvex-Client, Content-Type"},
                 {"Access-Control-Max-Age", "600"},
                 {"Access-Control-Allow-Private-Network", "true"}})},
        {"wrong method", With([](Request& r) {
             r.method = "DELETE";
             r.origin = {};
         }),
         plus({{"Allow", "POST, OPTIONS"}})},
    };
    for (const HeadersCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Header> headers = AnswerHeaders(Decide(c.request));
        EXPECT_EQ(headers, c.expected);
    }
}

// A read's own answers go out with the read's decision and their status:
// the same function gives their headers, 409's Retry-After included.
TEST(RequestDecisionTest, AnswerHeadersOfEachReadAnswer) {
    const struct {
        const char* name;
        Request request;
        ReadAnswer answer;
        std::vector<Header> expected;
    } cases[] = {
        {"busy, to the allowed page",
         Request{},
         BusyAnswer(),
         {{"Content-Type", "application/json; charset=utf-8"},
          {"Cache-Control", "no-store"},
          {"X-Content-Type-Options", "nosniff"},
          {"Vary", "Origin"},
          {"Retry-After", "2"},
          {"Access-Control-Allow-Origin", kAllowed},
          {"Access-Control-Expose-Headers", "Retry-After"}}},
        {"busy, to a program",
         With([](Request& r) { r.origin = {}; }),
         BusyAnswer(),
         {{"Content-Type", "application/json; charset=utf-8"},
          {"Cache-Control", "no-store"},
          {"X-Content-Type-Options", "nosniff"},
          {"Vary", "Origin"},
          {"Retry-After", "2"}}},
        {"crash, to the allowed page",
         Request{},
         AnswerOfChild({ChildEnd::Exited, 0xC0000005, 0, false, ""}, 15),
         {{"Content-Type", "application/json; charset=utf-8"},
          {"Cache-Control", "no-store"},
          {"X-Content-Type-Options", "nosniff"},
          {"Vary", "Origin"},
          {"Access-Control-Allow-Origin", kAllowed},
          {"Access-Control-Expose-Headers", "Retry-After"}}},
        {"time-out, to a program",
         With([](Request& r) { r.origin = {}; }),
         AnswerOfChild({ChildEnd::TimedOut, 0, 0, false, ""}, 15),
         {{"Content-Type", "application/json; charset=utf-8"},
          {"Cache-Control", "no-store"},
          {"X-Content-Type-Options", "nosniff"},
          {"Vary", "Origin"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Decision decision = Decide(c.request);
        ASSERT_EQ(decision.verdict, Verdict::Read);
        decision.status = c.answer.status;
        EXPECT_EQ(AnswerHeaders(decision), c.expected);
    }
}

TEST(RequestDecisionTest, ErrorBodyIsJson) {
    EXPECT_EQ(ErrorBody("origin not allowed"),
              R"({"schema_version":1,"error":"origin not allowed"})");
    EXPECT_EQ(ErrorBody("say \"x\""), R"({"schema_version":1,"error":"say \"x\""})");
}

} // namespace
