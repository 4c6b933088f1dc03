#pragma once
// Decides each request's fate from what it says before any work is done:
// refused (and how), a preflight, a status request or a read. Holds no socket:
// the network code carries the facts here and the answer back, and the table
// tests and the fuzz target drive it directly.

#include "serve/core/ServeSettings.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the HTTP parser could not take; the request's other facts are then
// incomplete and are not looked at.
enum class ParseFault { None, Malformed, HeaderTooLarge, BodyTooLarge };

// A request as it arrived. A header sent twice appears twice: every header
// the decision rests on must come once.
struct RequestFacts {
    ParseFault fault = ParseFault::None;
    std::string_view method;
    std::string_view target;
    std::vector<std::string_view> host;
    std::vector<std::string_view> origin;
    std::vector<std::string_view> client; // Lumvex-Client
    // Access-Control-Request-Private-Network, sent with a preflight by
    // browsers that ask before a public page may reach the loopback address.
    std::vector<std::string_view> privateNetwork;
    std::string_view body;
};

enum class Verdict { Refuse, Preflight, Status, Read };

struct Decision {
    Verdict verdict = Verdict::Refuse;
    unsigned status = 400;       // the HTTP status of the answer
    std::string error;           // a refusal's reason, for its {"error": ...} body
    std::string corsOrigin;      // an allowed Origin to echo; empty when none
    const char* allow = "";      // the methods the path takes (405's Allow, a preflight's)
    bool privateNetwork = false; // a preflight that asked for the private network
    unsigned waitSeconds = 0;    // a read: how long to wait for a card
};

// The request header a read must carry: no page can send it without a
// preflight, so no <img>, <script>, form or no-cors request can start a read.
inline constexpr std::string_view kClientHeader = "Lumvex-Client";

Decision DecideRequest(const RequestFacts& facts, const ServeSettings& settings);

using Header = std::pair<std::string, std::string>;

// The headers of every answer, beyond Content-Length: a JSON body's type, no
// caching, no sniffing, Allow for 405, Retry-After for 409, and the CORS
// headers for an allowed origin (its own origin echoed, never `*`, never
// credentials). `decision.status` is the status the answer goes out with,
// a read's own (ReadAnswer) included.
std::vector<Header> AnswerHeaders(const Decision& decision);

// {"schema_version": 1, "error": "..."}
std::string ErrorBody(std::string_view error);
