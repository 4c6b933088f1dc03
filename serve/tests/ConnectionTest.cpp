// The service's network code (sessions, the read queue, the limits) built for
// the host and run under the sanitizers, with a stand-in in place of the
// reader child, spoken to over 127.0.0.1 on a free port.

#include "serve/HttpServer.h"
#include "serve/LogSink.h"
#include "serve/ReadQueue.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <thread>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the stand-in reader does on a read attempt.
enum class Reader { Answer, NoCard, Crash, Hang, NotStarted };

// The reader child's stand-in: its answers, and what it was asked.
class StandIn : public ReaderRuns {
  public:
    ChildResult Prepare(unsigned, CancelEvent&) override {
        ChildResult result;
        result.end = ChildEnd::Exited;
        result.output = R"({"schema_version": 1, "outcome": "library_bound", "exit_code": 0})";
        return result;
    }

    void Release() override {}

    ChildResult Read(unsigned timeoutMs, CancelEvent& cancel) override {
        ChildResult result;
        result.end = ChildEnd::Exited;
        attempts++;
        switch (reader.load()) {
        case Reader::Answer:
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
            result.output =
                R"({"schema_version": 1, "outcome": "card_read", "exit_code": 0, "fields": {"name": "stand-in"}})";
            break;
        case Reader::NoCard:
            // As the console reader ends a read that found no card.
            result.exitCode = 4;
            result.output = R"({"schema_version": 1, "outcome": "no_card", "exit_code": 4})";
            break;
        case Reader::Crash:
            result.exitCode = 0xC0000005; // an access violation, as Windows reports it
            break;
        case Reader::Hang:
            if (cancel.WaitFor(std::chrono::milliseconds(timeoutMs))) {
                cancelled++;
                result.end = ChildEnd::Cancelled;
            } else {
                result.end = ChildEnd::TimedOut;
            }
            break;
        case Reader::NotStarted:
            result.end = ChildEnd::NotStarted;
            result.error = 2;
            break;
        }
        return result;
    }

    std::atomic<Reader> reader = Reader::Answer;
    std::atomic<unsigned> delayMs = 0;
    std::atomic<unsigned> attempts = 0;
    std::atomic<unsigned> cancelled = 0;
};

// The server writes a line per request; these tests read the answers.
class DiscardedLog : public LogSink {
  public:
    void Write(std::string) override {}
    void Event(const std::string&) override {}
};

unsigned short FreePort() {
    asio::io_context io;
    tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    return probe.local_endpoint().port();
}

// The read queue and the server on a thread of their own, ended with the test.
class Running {
  public:
    explicit Running(ServeSettings settings) : m_settings(Prepared(settings)) {
        std::string error;
        EXPECT_TRUE(m_server.Listen(error)) << error;
        m_reads.Start();
        m_thread = std::thread([this] { m_server.Run(); });
    }
    ~Running() {
        m_server.Stop();
        m_thread.join();
        m_reads.Stop();
    }

    unsigned short Port() const { return static_cast<unsigned short>(m_settings.port); }
    StandIn standIn;

  private:
    static ServeSettings Prepared(ServeSettings settings) {
        settings.port = FreePort();
        return settings;
    }

    const ServeSettings m_settings;
    DiscardedLog m_log;
    ReadQueue m_reads{m_settings, standIn, "console", m_log};
    HttpServer m_server{m_settings, m_reads, m_log};
    std::thread m_thread;
};

std::string Request(unsigned short port, const std::string& method, const std::string& path,
                    const std::string& version = "HTTP/1.1", const std::string& body = "") {
    std::string text = method + " " + path + " " + version +
                       "\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (method == "POST")
        text += "Lumvex-Client: test\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

// One connection to the server, with blocking calls that give up after a
// while: a hung server fails the test rather than stopping it.
class Client {
  public:
    explicit Client(unsigned short port, std::chrono::seconds patience = 20s) : m_socket(m_io) {
        m_socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
        timeval limit = {static_cast<time_t>(patience.count()), 0};
        setsockopt(m_socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    }

    // False when the server has closed the connection.
    bool Send(const std::string& bytes) {
        beast::error_code error;
        asio::write(m_socket, asio::buffer(bytes), error);
        return !error;
    }

    // The next answer; status 0 when the connection ended before one.
    http::response<http::string_body> Receive() {
        http::response<http::string_body> answer;
        beast::error_code error;
        http::read(m_socket, m_buffer, answer, error);
        if (error)
            answer.result(0);
        return answer;
    }

    http::response<http::string_body> Ask(const std::string& request) {
        if (!Send(request))
            return {};
        return Receive();
    }

    void Close() { m_socket.close(); }

  private:
    asio::io_context m_io;
    tcp::socket m_socket;
    beast::flat_buffer m_buffer;
};

nlohmann::json Status(unsigned short port) {
    Client client(port);
    auto answer = client.Ask(Request(port, "GET", "/v1/status"));
    EXPECT_EQ(answer.result_int(), 200u);
    return nlohmann::json::parse(answer.body(), nullptr, false);
}

template <typename Condition> bool WaitUntil(Condition condition, Clock::duration limit = 10s) {
    const Clock::time_point end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A read and a status request in turn over one kept-alive connection, many
// times, on several connections at once: the read's answer and the end of its
// watch on the client finish in either order, and the next request is read
// once, after both.
TEST(ConnectionTest, KeptAliveRoundsSeveralAtOnce) {
    ServeSettings settings;
    settings.queueLength = 8;
    Running service(settings);
    constexpr int kConnections = 6;
    constexpr int kRounds = 40;
    std::mutex mutex;
    std::vector<std::string> failures;
    std::vector<std::thread> clients;
    for (int c = 0; c < kConnections; c++) {
        clients.emplace_back([&, c] {
            Client client(service.Port());
            for (int round = 0; round < kRounds; round++) {
                auto read = client.Ask(Request(service.Port(), "POST", "/v1/read"));
                auto status = client.Ask(Request(service.Port(), "GET", "/v1/status"));
                if (read.result_int() != 200 ||
                    read.body().find("card_read") == std::string::npos ||
                    status.result_int() != 200 ||
                    status.body().find("\"library_bound\":true") == std::string::npos) {
                    std::lock_guard lock(mutex);
                    failures.push_back("connection " + std::to_string(c) + " round " +
                                       std::to_string(round) + ": read " +
                                       std::to_string(read.result_int()) + ", status " +
                                       std::to_string(status.result_int()));
                    return;
                }
            }
        });
    }
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(failures, std::vector<std::string>());
    EXPECT_EQ(service.standIn.attempts, unsigned(kConnections * kRounds));
}

// 80 sockets (more than the 64 connections allowed) that each sent a whole
// request and then trickle a byte at a time: they neither keep their places
// nor keep an honest request out.
TEST(ConnectionTest, LingeringSocketsDoNotLockOut) {
    Running service(ServeSettings{});
    std::vector<std::unique_ptr<Client>> lingering;
    for (int i = 0; i < 80; i++) {
        lingering.push_back(std::make_unique<Client>(service.Port(), 2s));
        lingering.back()->Send(Request(service.Port(), "GET", "/v1/status", "HTTP/1.0"));
    }
    std::atomic<bool> stop = false;
    std::thread trickle([&] {
        while (!stop) {
            for (auto& client : lingering)
                client->Send("X");
            std::this_thread::sleep_for(250ms);
        }
    });
    for (auto wait : {0ms, 500ms, 3000ms}) {
        SCOPED_TRACE(wait.count());
        std::this_thread::sleep_for(wait);
        Client honest(service.Port(), 10s);
        EXPECT_EQ(honest.Ask(Request(service.Port(), "GET", "/v1/status")).result_int(), 200u);
    }
    stop = true;
    trickle.join();
}

// At the cap a new connection takes the place of one that drains after its
// answer before that of one still waiting for its request.
TEST(ConnectionTest, DrainingGoesBeforeWaiting) {
    ServeSettings settings;
    settings.maxConnections = 8;
    Running service(settings);
    Client waiting(service.Port());
    std::vector<std::unique_ptr<Client>> draining;
    for (int i = 0; i < 7; i++) {
        draining.push_back(std::make_unique<Client>(service.Port()));
        EXPECT_EQ(draining.back()
                      ->Ask(Request(service.Port(), "GET", "/v1/status", "HTTP/1.0"))
                      .result_int(),
                  200u);
    }
    Client honest(service.Port());
    EXPECT_EQ(honest.Ask(Request(service.Port(), "GET", "/v1/status")).result_int(), 200u);
    EXPECT_EQ(waiting.Ask(Request(service.Port(), "GET", "/v1/status")).result_int(), 200u);
}

// However the client goes on sending after an answer that closes the
// connection, a byte at a time or as fast as it can, the drain ends: the
// server closes, and a send fails.
TEST(ConnectionTest, DrainEndsHoweverTheClientGoesOn) {
    struct Case {
        const char* name;
        size_t chunk;
        std::chrono::milliseconds pause;
    };
    const Case cases[] = {{"a byte every 200 ms", 1, 200ms}, {"16 KB at a time", 16384, 0ms}};
    Running service(ServeSettings{});
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Client client(service.Port());
        auto answer = client.Ask(Request(service.Port(), "GET", "/v1/status", "HTTP/1.0"));
        EXPECT_EQ(answer.result_int(), 200u);
        const std::string chunk(test.chunk, 'X');
        EXPECT_TRUE(WaitUntil(
            [&] {
                std::this_thread::sleep_for(test.pause);
                return !client.Send(chunk);
            },
            10s));
    }
}

// A caller that leaves while its read runs, or while it waits in the queue:
// the read is ended or the place freed, and the next read works.
TEST(ConnectionTest, CallerLeavesMidRead) {
    ServeSettings settings;
    settings.libraryTimeout = 30;
    Running service(settings);
    const unsigned short port = service.Port();
    service.standIn.reader = Reader::Hang;

    Client running(port);
    running.Send(Request(port, "POST", "/v1/read"));
    ASSERT_TRUE(WaitUntil([&] { return Status(port)["read_running"] == true; }));
    Client queued(port);
    queued.Send(Request(port, "POST", "/v1/read"));
    ASSERT_TRUE(WaitUntil([&] { return Status(port)["reads_waiting"] == 1; }));

    queued.Close();
    EXPECT_TRUE(WaitUntil([&] { return Status(port)["reads_waiting"] == 0; }));
    EXPECT_EQ(service.standIn.attempts, 1u);
    running.Close();
    EXPECT_TRUE(WaitUntil([&] { return service.standIn.cancelled == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return Status(port)["read_running"] == false; }));

    service.standIn.reader = Reader::Answer;
    Client next(port);
    EXPECT_EQ(next.Ask(Request(port, "POST", "/v1/read")).result_int(), 200u);
    EXPECT_EQ(service.standIn.attempts, 2u);
}

// With the reader busy and no place in the queue, a read gets 409 at once,
// and the connection closes after it.
TEST(ConnectionTest, QueueFullGives409) {
    ServeSettings settings;
    settings.queueLength = 0;
    settings.libraryTimeout = 30;
    Running service(settings);
    const unsigned short port = service.Port();
    service.standIn.reader = Reader::Hang;
    Client first(port);
    first.Send(Request(port, "POST", "/v1/read"));
    ASSERT_TRUE(WaitUntil([&] { return Status(port)["read_running"] == true; }));

    Client busy(port);
    auto answer = busy.Ask(Request(port, "POST", "/v1/read"));
    EXPECT_EQ(answer.result_int(), 409u);
    EXPECT_EQ(answer[http::field::retry_after], "2");
    EXPECT_FALSE(answer.keep_alive());
    EXPECT_EQ(service.standIn.attempts, 1u);
    first.Close();
    EXPECT_TRUE(WaitUntil([&] { return service.standIn.cancelled == 1; }));
}

// Each way a reader attempt ends, and the status request after it on the same
// kept-alive connection.
TEST(ConnectionTest, EachChildEndOverOneConnection) {
    struct Case {
        Reader reader;
        unsigned status;
        const char* outcome;
    };
    const Case cases[] = {
        {Reader::Answer, 200, "card_read"},
        {Reader::NoCard, 200, "no_card"},
        {Reader::Crash, 502, "library_failed"},
        {Reader::Hang, 504, "library_timed_out"},
        {Reader::NotStarted, 500, "reader_not_started"},
    };
    ServeSettings settings;
    settings.libraryTimeout = 1;
    Running service(settings);
    Client client(service.Port());
    for (const Case& test : cases) {
        SCOPED_TRACE(test.outcome);
        service.standIn.reader = test.reader;
        auto read = client.Ask(Request(service.Port(), "POST", "/v1/read"));
        EXPECT_EQ(read.result_int(), test.status);
        auto body = nlohmann::json::parse(read.body(), nullptr, false);
        EXPECT_EQ(body["outcome"], test.outcome);
        EXPECT_EQ(client.Ask(Request(service.Port(), "GET", "/v1/status")).result_int(), 200u);
    }
}

} // namespace
