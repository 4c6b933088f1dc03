#include "serve/core/RequestDecision.h"

#include "serve/core/ReadAnswer.h"

#include <nlohmann/json.hpp>

namespace {

constexpr std::string_view kReadPath = "/v1/read";
constexpr std::string_view kStatusPath = "/v1/status";

Decision Refuse(unsigned status, std::string error, std::string corsOrigin = {}) {
    Decision decision;
    decision.status = status;
    decision.error = std::move(error);
    decision.corsOrigin = std::move(corsOrigin);
    return decision;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

// The names this service answers to, with its port: anything else is a page
// that had a name of its own resolve to the loopback address (DNS rebinding).
bool IsOwnHost(std::string_view host, unsigned port) {
    std::string suffix = ":" + std::to_string(port);
    std::string_view name = host;
    if (host.ends_with(suffix))
        name = host.substr(0, host.size() - suffix.size());
    else if (port != 80)
        return false;
    return name == "127.0.0.1" || name == "[::1]" || EqualNoCase(name, "localhost");
}

bool IsAllowedOrigin(std::string_view origin, const ServeSettings& settings) {
    for (const std::string& allowed : settings.allowedOrigins) {
        if (origin == allowed)
            return true;
    }
    return false;
}

// A read's body: empty, or an object whose one member is wait_seconds.
bool ParseReadBody(std::string_view body, unsigned waitMax, unsigned& waitSeconds,
                   std::string& error) {
    waitSeconds = 0;
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return true;
    nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        error = "the body must be empty or a JSON object";
        return false;
    }
    for (const auto& [key, value] : json.items()) {
        if (key != "wait_seconds") {
            error = "unknown member \"" + key + "\": the body takes wait_seconds only";
            return false;
        }
        if (!value.is_number_unsigned() || value.get<unsigned long long>() > waitMax) {
            error = "wait_seconds must be a whole number from 0 to " + std::to_string(waitMax);
            return false;
        }
        waitSeconds = static_cast<unsigned>(value.get<unsigned long long>());
    }
    return true;
}

} // namespace

Decision DecideRequest(const RequestFacts& facts, const ServeSettings& settings) {
    switch (facts.fault) {
    case ParseFault::None:
        break;
    case ParseFault::Malformed:
        return Refuse(400, "malformed request");
    case ParseFault::HeaderTooLarge:
        return Refuse(431, "request headers too large");
    case ParseFault::BodyTooLarge:
        return Refuse(413, "request body too large");
    }
    if (facts.host.size() != 1 || !IsOwnHost(facts.host[0], settings.port))
        return Refuse(403, "host not allowed");
    if (facts.origin.size() > 1)
        return Refuse(403, "origin not allowed");
    std::string corsOrigin;
    if (facts.origin.size() == 1) {
        if (!IsAllowedOrigin(facts.origin[0], settings))
            return Refuse(403, "origin not allowed");
        corsOrigin = std::string(facts.origin[0]);
    }

    Decision decision;
    decision.corsOrigin = corsOrigin;
    std::string_view method;
    if (facts.target == kReadPath) {
        decision.allow = "POST, OPTIONS";
        method = "POST";
    } else if (facts.target == kStatusPath) {
        decision.allow = "GET, OPTIONS";
        method = "GET";
    } else {
        decision = Refuse(404, "no such path", corsOrigin);
        return decision;
    }

    if (facts.method == "OPTIONS") {
        if (corsOrigin.empty()) {
            decision.status = 403;
            decision.error = "a preflight is answered for allowed origins only";
            return decision;
        }
        decision.verdict = Verdict::Preflight;
        decision.status = 204;
        decision.privateNetwork =
            facts.privateNetwork.size() == 1 && EqualNoCase(facts.privateNetwork[0], "true");
        return decision;
    }
    if (facts.method != method) {
        decision.status = 405;
        decision.error = "method not allowed";
        return decision;
    }
    if (method == "GET") {
        decision.verdict = Verdict::Status;
        decision.status = 200;
        return decision;
    }
    if (facts.client.size() != 1 || facts.client[0].empty()) {
        decision.status = 403;
        decision.error = "a read must carry the header Lumvex-Client";
        return decision;
    }
    if (!ParseReadBody(facts.body, settings.waitMax, decision.waitSeconds, decision.error)) {
        decision.status = 400;
        return decision;
    }
    decision.verdict = Verdict::Read;
    decision.status = 200;
    return decision;
}

std::vector<Header> AnswerHeaders(const Decision& decision) {
    std::vector<Header> headers;
    if (decision.status != 204)
        headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    headers.emplace_back("Cache-Control", "no-store");
    headers.emplace_back("X-Content-Type-Options", "nosniff");
    headers.emplace_back("Vary", "Origin");
    if (decision.status == 405)
        headers.emplace_back("Allow", decision.allow);
    if (decision.status == 409)
        headers.emplace_back("Retry-After", std::to_string(kBusyRetrySeconds));
    if (decision.corsOrigin.empty())
        return headers;
    headers.emplace_back("Access-Control-Allow-Origin", decision.corsOrigin);
    if (decision.verdict == Verdict::Preflight) {
        headers.emplace_back("Access-Control-Allow-Methods", decision.allow);
        headers.emplace_back("Access-Control-Allow-Headers", "Lumvex-Client, Content-Type");
        headers.emplace_back("Access-Control-Max-Age", "600");
        if (decision.privateNetwork)
            headers.emplace_back("Access-Control-Allow-Private-Network", "true");
    } else {
        headers.emplace_back("Access-Control-Expose-Headers", "Retry-After");
    }
    return headers;
}

std::string ErrorBody(std::string_view error) {
    nlohmann::ordered_json json;
    json["schema_version"] = kSchemaVersion;
    json["error"] = std::string(error);
    return json.dump();
}
