#pragma once
// Where the server's log lines go. The service's ServeLog queues them for a
// thread of its own, so that writing one never waits on the destination; the
// native connection tests keep them in memory. No Windows header.

#include <string>

class LogSink {
  public:
    // Queues `text` (one or more lines, each ending in '\n'). Never waits.
    virtual void Write(std::string text) = 0;
    // An event, not a request: stamped with the time where the log is a file.
    virtual void Event(const std::string& text) = 0;

  protected:
    ~LogSink() = default;
};

// The current time in UTC as a log line begins: 2026-12-14T22:19:14.312Z.
std::string LogTimestamp();
