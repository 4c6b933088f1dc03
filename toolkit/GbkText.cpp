#include "toolkit/GbkText.h"

#include "card/ByteText.h"

#include <windows.h>

namespace {

constexpr UINT kGbkCodePage = 936;

} // namespace

// Whole characters only, and their length given: told to find the NUL
// itself, Wine's conversion takes a lead byte right before it together with
// the NUL and reads on past the text.
std::wstring WideFromGbk(const char* text) {
    int length = static_cast<int>(WholeCharactersLength(text));
    if (length == 0)
        return std::wstring();
    int count = MultiByteToWideChar(kGbkCodePage, 0, text, length, nullptr, 0);
    std::wstring wide(static_cast<size_t>(count > 0 ? count : 0), L'\0');
    if (count > 0)
        MultiByteToWideChar(kGbkCodePage, 0, text, length, wide.data(), count);
    return wide;
}
