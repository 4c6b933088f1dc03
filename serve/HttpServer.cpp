#include "serve/HttpServer.h"

#include "serve/ReadQueue.h"
#include "serve/LogSink.h"
#include "serve/core/ReadAnswer.h"
#include "serve/core/RequestDecision.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <cstdio>
#include <list>
#include <memory>
#include <optional>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// The listener and the sessions live here together, in the shape of Beast's
// own asynchronous server example, so that only this file compiles Beast.
namespace {

class Session;

// After an answer that closes the connection, what the client still sends
// is read and dropped for this long at most, and this much at most, so that
// closing does not reset the connection before the client has read the
// answer, and a client that keeps sending cannot keep its place.
constexpr auto kDrainTime = std::chrono::seconds(2);
constexpr size_t kDrainLimit = 64 * 1024;

#ifdef _WIN32
// No child process gets a socket of ours: a reader child (and the closed
// library in it) holding the listening socket or a caller's connection would
// keep them open after we close them.
void KeepFromChildren(SOCKET socket) {
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}
#else
// Asio opens its sockets close-on-exec already.
void KeepFromChildren(int) {}
#endif

// What the sessions share: the settings, the one read queue, and the open
// connections in order of arrival (for the connection cap).
struct Shared {
    const ServeSettings& settings;
    ReadQueue& reads;
    LogSink& log;
    asio::io_context& io;
    std::list<Session*> sessions;
    unsigned open = 0;
};

// A text from the request as the log may show it: printable ASCII only, cut
// short. What a client sends must not forge log lines.
std::string Printable(std::string_view text) {
    constexpr size_t kLongest = 100;
    std::string out;
    for (char c : text.substr(0, kLongest))
        out += (c > ' ' && c < 0x7F) ? c : '?';
    if (text.size() > kLongest)
        out += "...";
    return out.empty() ? "-" : out;
}

// A refusal's reason as one word for the log: "origin not allowed" gives
// origin_not_allowed; a longer reason is cut at its colon.
std::string ReasonWord(const std::string& error) {
    std::string word = error.substr(0, error.find(':'));
    for (char& c : word) {
        if (c == ' ')
            c = '_';
    }
    return word.empty() ? "-" : word;
}

// One line per request: when, who asked, what, how it ended (the status and
// the read's outcome word, a refusal's reason, or - for the rest), how long
// it took. Nothing of the card.
void LogRequest(LogSink& log, const std::string& origin, const std::string& method,
                const std::string& path, unsigned status, const std::string& outcome,
                std::chrono::steady_clock::duration took) {
    long long elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    char numbers[48];
    snprintf(numbers, sizeof(numbers), " %u ", status);
    log.Write(LogTimestamp() + " " + origin + " " + method + " " + path + numbers + outcome + " " +
              std::to_string(elapsed) + " ms\n");
}

// What the parser could not take, or None when the connection itself ended
// (closed, reset, timed out, closed for a newer one).
ParseFault FaultOf(const beast::error_code& error) {
    if (error == http::error::header_limit)
        return ParseFault::HeaderTooLarge;
    if (error == http::error::body_limit)
        return ParseFault::BodyTooLarge;
    if (error.category() == http::make_error_code(http::error::bad_method).category() &&
        error != http::error::end_of_stream && error != http::error::partial_message)
        return ParseFault::Malformed;
    return ParseFault::None;
}

// One connection: its stream, buffer and parser, a deadline on every read and
// write, and its place in the read queue while a read of its waits or runs.
class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket socket, Shared& shared) : m_stream(std::move(socket)), m_shared(shared) {
        KeepFromChildren(m_stream.socket().native_handle());
        m_place = m_shared.sessions.insert(m_shared.sessions.end(), this);
        m_shared.open++;
    }
    ~Session() {
        Uncount();
        m_shared.sessions.erase(m_place);
    }

    void Start() { ReadRequest(); }

    // Waiting for a request (the first, or the next on a kept-alive
    // connection), and not already closed for a newer connection.
    bool Awaiting() const { return m_awaiting && m_counted; }

    // Answered, and dropping what the client still sends before closing.
    bool Draining() const { return m_draining && m_counted; }

    void Evict() {
        Uncount();
        beast::error_code ignored;
        m_stream.socket().close(ignored);
    }

  private:
    void Uncount() {
        if (m_counted)
            m_shared.open--;
        m_counted = false;
    }

    void ReadRequest() {
        m_parser.emplace();
        m_parser->header_limit(m_shared.settings.headerLimit);
        m_parser->body_limit(m_shared.settings.bodyLimit);
        m_awaiting = true;
        m_stream.expires_after(std::chrono::seconds(m_shared.settings.readTimeout));
        http::async_read(m_stream, m_buffer, *m_parser,
                         beast::bind_front_handler(&Session::OnRequest, shared_from_this()));
    }

    void OnRequest(beast::error_code error, size_t) {
        m_awaiting = false;
        m_started = std::chrono::steady_clock::now();
        RequestFacts facts;
        if (error) {
            facts.fault = FaultOf(error);
            if (facts.fault == ParseFault::None || !m_counted)
                return Close();
            m_origin = m_method = m_path = "-";
            m_version = 11;
            m_keepAlive = false;
            m_decision = DecideRequest(facts, m_shared.settings);
            return Answer(m_decision.status, ErrorBody(m_decision.error),
                          ReasonWord(m_decision.error));
        }

        const auto& request = m_parser->get();
        facts.method =
            std::string_view(request.method_string().data(), request.method_string().size());
        facts.target = std::string_view(request.target().data(), request.target().size());
        facts.body = request.body();
        for (const auto& field : request) {
            std::string_view name(field.name_string().data(), field.name_string().size());
            std::string_view value(field.value().data(), field.value().size());
            if (beast::iequals(name, "Host"))
                facts.host.push_back(value);
            else if (beast::iequals(name, "Origin"))
                facts.origin.push_back(value);
            else if (beast::iequals(name, kClientHeader))
                facts.client.push_back(value);
            else if (beast::iequals(name, "Access-Control-Request-Private-Network"))
                facts.privateNetwork.push_back(value);
        }
        m_origin = facts.origin.size() == 1 ? Printable(facts.origin[0]) : "-";
        m_method = Printable(facts.method);
        m_path = Printable(facts.target);
        m_version = request.version();
        m_decision = DecideRequest(facts, m_shared.settings);
        m_keepAlive = request.keep_alive() && m_decision.verdict != Verdict::Refuse &&
                      ++m_served < m_shared.settings.keepAliveRequests;

        switch (m_decision.verdict) {
        case Verdict::Refuse:
            return Answer(m_decision.status, ErrorBody(m_decision.error),
                          ReasonWord(m_decision.error));
        case Verdict::Preflight:
            return Answer(m_decision.status, {});
        case Verdict::Status:
            return Answer(m_decision.status, m_shared.reads.StatusJson());
        case Verdict::Read:
            return StartRead();
        }
    }

    void StartRead() {
        std::weak_ptr<Session> weak = shared_from_this();
        asio::io_context& io = m_shared.io;
        m_ticket = m_shared.reads.Submit(m_decision.waitSeconds, [weak, &io](ReadAnswer answer) {
            asio::post(io, [weak, answer = std::move(answer)]() mutable {
                if (auto session = weak.lock())
                    session->OnReadDone(std::move(answer));
            });
        });
        if (!m_ticket) {
            m_keepAlive = false;
            ReadAnswer busy = BusyAnswer();
            return Answer(busy.status, std::move(busy.body), busy.outcome);
        }
        // The read may wait for a card: no deadline, but a watch on the
        // socket, so that a caller that goes away frees its place at once.
        m_stream.expires_never();
        WatchClient();
    }

    void WatchClient() {
        m_pending++;
        m_stream.socket().async_read_some(
            asio::buffer(m_watch),
            beast::bind_front_handler(&Session::OnClientActivity, shared_from_this()));
    }

    void OnClientActivity(beast::error_code error, size_t bytes) {
        m_pending--;
        // Bytes of a pipelined request go to the parser's buffer.
        if (bytes > 0) {
            asio::buffer_copy(m_buffer.prepare(bytes), asio::buffer(m_watch, bytes));
            m_buffer.commit(bytes);
        }
        // The read was answered, and the watch ended for its answer.
        if (!m_ticket)
            return Proceed();
        if (error) {
            m_shared.reads.Cancel(m_ticket);
            m_ticket.reset();
            // 499: the client closed the request before its answer.
            LogRequest(m_shared.log, m_origin, m_method, m_path, 499, "client_gone",
                       std::chrono::steady_clock::now() - m_started);
            return Close();
        }
        if (m_buffer.size() < m_shared.settings.headerLimit)
            WatchClient();
    }

    void OnReadDone(ReadAnswer answer) {
        if (!m_ticket)
            return;
        m_ticket.reset();
        beast::error_code ignored;
        m_stream.socket().cancel(ignored);
        Answer(answer.status, std::move(answer.body), answer.outcome);
    }

    void Answer(unsigned status, std::string body, const std::string& outcome = "-") {
        auto response = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(status), m_version);
        Decision decision = m_decision;
        decision.status = status;
        for (const Header& header : AnswerHeaders(decision))
            response->set(header.first, header.second);
        response->body() = std::move(body);
        response->keep_alive(m_keepAlive);
        response->prepare_payload();
        LogRequest(m_shared.log, m_origin, m_method, m_path, status, outcome,
                   std::chrono::steady_clock::now() - m_started);
        m_response = response;
        m_pending++;
        m_stream.expires_after(std::chrono::seconds(m_shared.settings.writeTimeout));
        http::async_write(m_stream, *m_response,
                          beast::bind_front_handler(&Session::OnWritten, shared_from_this()));
    }

    void OnWritten(beast::error_code error, size_t) {
        m_pending--;
        m_response.reset();
        if (error)
            Close();
        Proceed();
    }

    // The one place a connection moves on after an answer: once both its
    // write and the watch on the client (a read's) are over, in whichever
    // order they end.
    void Proceed() {
        if (m_pending > 0 || !m_stream.socket().is_open())
            return;
        if (!m_keepAlive)
            return Linger();
        ReadRequest();
    }

    // The answer is out; what the client still sends (the rest of a body
    // too large, say) is dropped, within one deadline and a byte limit for
    // the whole drain. Meanwhile a new connection may take this one's place.
    void Linger() {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_stream.expires_after(kDrainTime);
        m_draining = true;
        Drain();
    }

    void Drain() {
        m_stream.async_read_some(asio::buffer(m_watch), [self = shared_from_this()](
                                                            beast::error_code error, size_t bytes) {
            self->m_drained += bytes;
            if (error || self->m_drained >= kDrainLimit)
                return self->Close();
            self->Drain();
        });
    }

    void Close() {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        m_stream.socket().close(ignored);
    }

    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::shared_ptr<http::response<http::string_body>> m_response;
    Shared& m_shared;
    std::list<Session*>::iterator m_place;
    bool m_counted = true;
    bool m_awaiting = false;
    bool m_draining = false;
    bool m_keepAlive = false;
    // The answer's write and the client watch not yet ended.
    unsigned m_pending = 0;
    size_t m_drained = 0;
    unsigned m_served = 0;
    unsigned m_version = 11;
    Decision m_decision;
    std::shared_ptr<ReadTicket> m_ticket;
    char m_watch[512];
    std::chrono::steady_clock::time_point m_started;
    std::string m_origin, m_method, m_path;
};

} // namespace

struct HttpServer::Impl {
    Impl(const ServeSettings& settings, ReadQueue& reads, LogSink& log)
        : shared{settings, reads, log, io, {}, 0}, acceptor(io) {}

    void Accept() {
        acceptor.async_accept(io, [this](beast::error_code error, tcp::socket socket) {
            if (!error)
                Admit(std::move(socket));
            Accept();
        });
    }

    // At the cap, a new connection takes the place of the oldest one that
    // is draining after its answer, else of the oldest one still waiting for
    // its request: slow or idle sockets cannot keep out an honest request.
    // With every connection busy, the new one is closed.
    void Admit(tcp::socket socket) {
        if (shared.open >= shared.settings.maxConnections) {
            Session* oldest = Oldest(&Session::Draining);
            if (!oldest)
                oldest = Oldest(&Session::Awaiting);
            if (!oldest) {
                beast::error_code ignored;
                socket.close(ignored);
                return;
            }
            oldest->Evict();
        }
        std::make_shared<Session>(std::move(socket), shared)->Start();
    }

    Session* Oldest(bool (Session::*which)() const) {
        for (Session* session : shared.sessions) {
            if ((session->*which)())
                return session;
        }
        return nullptr;
    }

    // The shared state first: the io_context's end destroys the sessions
    // still waiting on it, which leave the shared list as they go.
    Shared shared;
    asio::io_context io{1};
    tcp::acceptor acceptor;
};

HttpServer::HttpServer(const ServeSettings& settings, ReadQueue& reads, LogSink& log)
    : m_impl(new Impl(settings, reads, log)) {}

HttpServer::~HttpServer() {
    delete m_impl;
}

bool HttpServer::Listen(std::string& error) {
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"),
                           static_cast<unsigned short>(m_impl->shared.settings.port));
    char where[64];
    snprintf(where, sizeof(where), "127.0.0.1:%u", m_impl->shared.settings.port);
    beast::error_code failed;
    tcp::acceptor& acceptor = m_impl->acceptor;
    acceptor.open(endpoint.protocol(), failed);
#ifdef _WIN32
    if (!failed)
        KeepFromChildren(acceptor.native_handle());
    // The port for this process alone: no other program may bind it beside
    // us, whatever options it sets. (Elsewhere, as in the native tests, a
    // port is exclusive unless both sides ask to share it.)
    BOOL exclusive = TRUE;
    if (!failed && setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                              reinterpret_cast<const char*>(&exclusive), sizeof(exclusive)) != 0)
        failed = beast::error_code(WSAGetLastError(), asio::error::get_system_category());
#endif
    if (!failed)
        acceptor.bind(endpoint, failed);
    if (!failed)
        acceptor.listen(asio::socket_base::max_listen_connections, failed);
    if (!failed)
        return true;
    error = std::string("cannot listen on ") + where + " (Winsock error " +
            std::to_string(failed.value()) + ")";
    if (failed == asio::error::address_in_use || failed == asio::error::access_denied)
        error += ": another program, or another copy of this service, holds the port";
    return false;
}

void HttpServer::Run() {
    m_impl->Accept();
    m_impl->io.run();
}

void HttpServer::Stop() {
    m_impl->io.stop();
}
