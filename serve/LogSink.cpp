#include "serve/LogSink.h"

#include <chrono>
#include <cstdio>
#include <ctime>

std::string LogTimestamp() {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    std::tm utc = {};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char when[32];
    strftime(when, sizeof(when), "%Y-%m-%dT%H:%M:%S", &utc);
    char stamp[40];
    snprintf(stamp, sizeof(stamp), "%s.%03dZ", when, static_cast<int>(ms.count()));
    return stamp;
}
