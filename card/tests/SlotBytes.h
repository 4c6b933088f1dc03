#pragma once
// Test helpers: fill fixed-width slots from byte strings that may hold NULs.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

template <size_t N> void SetSlot(char (&slot)[N], std::string_view bytes) {
    memset(slot, 0, N);
    memcpy(slot, bytes.data(), bytes.size() < N ? bytes.size() : N);
}

template <size_t N> std::string SlotString(const char (&slot)[N]) {
    return std::string(slot, strnlen(slot, N));
}

// Shows bytes as hex so that a failing GBK comparison is readable.
inline std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}
