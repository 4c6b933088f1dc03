// libFuzzer target over the service's request decision: any method, target,
// headers and body, and the properties every answer must keep. Input: a
// byte choosing the parser's fault, then lines: the method, the target, and
// headers `h:` (Host), `o:` (Origin), `c:` (Lumvex-Client), `p:` (the
// private-network request) up to an empty line; the rest is the body.

#include "fuzz/FuzzCheck.h"
#include "serve/core/RequestDecision.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

std::string_view TakeLine(std::string_view& rest) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return line;
}

bool Listed(std::string_view origin, const ServeSettings& settings) {
    for (const std::string& allowed : settings.allowedOrigins) {
        if (origin == allowed)
            return true;
    }
    return false;
}

bool OwnHost(std::string_view host) {
    std::string lower(host);
    for (char& c : lower)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return lower == "127.0.0.1:47300" || lower == "[::1]:47300" || lower == "localhost:47300";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ServeSettings settings = [] {
        ServeSettings s;
        s.allowedOrigins = {"https://desk.example", "http://localhost:8080"};
        return s;
    }();
    if (size == 0)
        return 0;
    RequestFacts facts;
    facts.fault = static_cast<ParseFault>(data[0] % 4);
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    facts.method = TakeLine(rest);
    facts.target = TakeLine(rest);
    while (!rest.empty()) {
        std::string_view line = TakeLine(rest);
        if (line.empty())
            break;
        std::string_view value = line.substr(line.size() >= 2 ? 2 : line.size());
        if (line.starts_with("h:"))
            facts.host.push_back(value);
        else if (line.starts_with("o:"))
            facts.origin.push_back(value);
        else if (line.starts_with("c:"))
            facts.client.push_back(value);
        else if (line.starts_with("p:"))
            facts.privateNetwork.push_back(value);
    }
    facts.body = rest;

    Decision decision = DecideRequest(facts, settings);
    bool refused = decision.verdict == Verdict::Refuse;
    Require(refused == !decision.error.empty(), "a refusal, and only one, says why");
    if (facts.fault != ParseFault::None)
        Require(refused, "a request the parser could not take is refused");
    if (!refused) {
        Require(facts.host.size() == 1, "one Host");
        Require(OwnHost(facts.host[0]), "the service's own Host",
                std::string(facts.host[0]).c_str());
        Require(facts.origin.empty() ||
                    (facts.origin.size() == 1 && Listed(facts.origin[0], settings)),
                "no Origin or an allowed one");
    }
    if (decision.verdict == Verdict::Read) {
        Require(facts.method == "POST" && facts.target == "/v1/read", "a read is POST /v1/read");
        Require(facts.client.size() == 1 && !facts.client[0].empty(), "a read carries the header");
        Require(decision.waitSeconds <= settings.waitMax, "the wait within its longest");
    }
    if (decision.verdict == Verdict::Preflight)
        Require(facts.method == "OPTIONS" && facts.origin.size() == 1, "a preflight has an origin");

    for (const Header& header : AnswerHeaders(decision)) {
        Require(header.first != "Access-Control-Allow-Credentials", "never credentials");
        if (header.first == "Access-Control-Allow-Origin")
            Require(Listed(header.second, settings), "only an allowed origin is echoed",
                    header.second.c_str());
    }
    nlohmann::ordered_json body =
        nlohmann::ordered_json::parse(ErrorBody(decision.error), nullptr, false);
    Require(body.is_object() && body.begin().key() == "schema_version" &&
                body["error"] == decision.error,
            "the error body is JSON, its schema_version first");
    return 0;
}
