#include "fuzz/FuzzCheck.h"

#include <cstdio>
#include <string>

namespace {

// GBK and control bytes as \xNN so that both sides of a failure can be read.
std::string Escaped(std::string_view bytes) {
    std::string out;
    char hex[5];
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        snprintf(hex, sizeof(hex), "\\x%02X", c);
        out += hex;
    }
    return out;
}

[[noreturn]] void Fail() {
    fflush(stderr);
    __builtin_trap();
}

} // namespace

void Require(bool ok, const char* what, const char* where) {
    if (ok)
        return;
    fprintf(stderr, "check failed: %s %s\n", what, where);
    Fail();
}

void RequireEqual(int64_t expected, int64_t actual, const char* what, const char* where) {
    if (expected == actual)
        return;
    fprintf(stderr, "check failed: %s %s\n  expected: %lld\n  actual:   %lld\n", what, where,
            static_cast<long long>(expected), static_cast<long long>(actual));
    Fail();
}

void RequireEqual(std::string_view expected, std::string_view actual, const char* what,
                  const char* where) {
    if (expected == actual)
        return;
    fprintf(stderr, "check failed: %s %s\n  expected (%zu bytes): %s\n  actual (%zu bytes):   %s\n",
            what, where, expected.size(), Escaped(expected).c_str(), actual.size(),
            Escaped(actual).c_str());
    Fail();
}
