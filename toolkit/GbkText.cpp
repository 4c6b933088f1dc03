#include "toolkit/GbkText.h"

#include "card/ByteText.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <utility>

namespace {

constexpr UINT kGbkCodePage = 936;

} // namespace

WideText::WideText(size_t length) {
    m_text = static_cast<wchar_t*>(calloc(length + 1, sizeof(wchar_t)));
    m_size = m_text ? length : 0;
}

WideText::WideText(const wchar_t* text, size_t length) : WideText(length) {
    if (m_text)
        wmemcpy(m_text, text, length);
}

WideText::~WideText() {
    free(m_text);
}

WideText::WideText(WideText&& other) noexcept
    : m_text(std::exchange(other.m_text, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

WideText& WideText::operator=(WideText&& other) noexcept {
    if (this != &other) {
        free(m_text);
        m_text = std::exchange(other.m_text, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

// Whole characters only, and their length given: told to find the NUL
// itself, Wine's conversion takes a lead byte right before it together with
// the NUL and reads on past the text.
WideText WideFromGbk(const char* text) {
    int length = static_cast<int>(WholeCharactersLength(text));
    if (length == 0)
        return WideText();
    int count = MultiByteToWideChar(kGbkCodePage, 0, text, length, nullptr, 0);
    if (count <= 0)
        return WideText();
    WideText wide(static_cast<size_t>(count));
    if (wide.data())
        MultiByteToWideChar(kGbkCodePage, 0, text, length, wide.data(), count);
    return wide;
}
