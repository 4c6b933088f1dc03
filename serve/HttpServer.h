#pragma once
// The HTTP side of the service: listens on 127.0.0.1 only, carries each
// request's facts to DecideRequest and its answer back. The one translation
// unit that includes Boost.Beast.

#include "serve/core/ServeSettings.h"

#include <string>

class ReadQueue;
class LogSink;

class HttpServer {
  public:
    // Each request's line goes to `log`.
    HttpServer(const ServeSettings& settings, ReadQueue& reads, LogSink& log);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the port for this process alone. False when it cannot (another
    // program holds it, say); `error` then says why, on one line.
    bool Listen(std::string& error);

    // Serves until Stop, or the process ends.
    void Run();

    // Makes Run return; from any thread (the Windows service's stop, the
    // native tests' end).
    void Stop();

  private:
    struct Impl;
    Impl* m_impl;
};
