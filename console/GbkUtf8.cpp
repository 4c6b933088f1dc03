#include "console/GbkUtf8.h"

#include <windows.h>

namespace {

constexpr UINT kGbkCodePage = 936;
constexpr wchar_t kReplacement = 0xFFFD;

// The characters of `count` bytes, only if they are all valid GBK. The length
// is always given: told to find the NUL itself, Wine's conversion may take a
// lead byte right before it together with the NUL.
bool DecodeStrict(const char* bytes, int count, std::wstring& out) {
    int n = MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, bytes, count, nullptr, 0);
    if (n <= 0)
        return false;
    size_t at = out.size();
    out.resize(at + static_cast<size_t>(n));
    return MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, bytes, count, out.data() + at,
                               n) == n;
}

// One character at a time: one byte, else two; a byte that begins neither
// becomes the replacement character.
std::wstring DecodeReplacing(ByteRun gbk) {
    std::wstring out;
    size_t i = 0;
    while (i < gbk.length) {
        if (DecodeStrict(gbk.bytes + i, 1, out)) {
            i += 1;
            continue;
        }
        std::wstring pair;
        if (i + 1 < gbk.length && DecodeStrict(gbk.bytes + i, 2, pair) && pair.size() == 1) {
            out += pair;
            i += 2;
            continue;
        }
        out += kReplacement;
        i += 1;
    }
    return out;
}

} // namespace

Utf8Text Utf8FromGbk(ByteRun gbk) {
    if (gbk.length == 0)
        return {std::string(), true};
    std::wstring wide;
    if (DecodeStrict(gbk.bytes, static_cast<int>(gbk.length), wide))
        return {Utf8FromWide(wide), true};
    return {Utf8FromWide(DecodeReplacing(gbk)), false};
}

std::string Utf8FromWide(std::wstring_view wide) {
    if (wide.empty())
        return {};
    int length = static_cast<int>(wide.size());
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring WideFromUtf8(std::string_view utf8) {
    if (utf8.empty())
        return {};
    int length = static_cast<int>(utf8.size());
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, out.data(), n);
    return out;
}

std::string HexBytes(ByteRun bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.length * 2);
    for (size_t i = 0; i < bytes.length; i++) {
        unsigned char c = static_cast<unsigned char>(bytes.bytes[i]);
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}
