#include "console/OutputStream.h"

#include "console/GbkUtf8.h"

#include <string>

namespace {

// Characters per WriteConsoleW call; older consoles refuse much larger ones.
constexpr size_t kConsoleChunk = 8192;

bool IsHighSurrogate(wchar_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

} // namespace

OutputStream::OutputStream(DWORD which) : m_handle(GetStdHandle(which)) {
    DWORD mode = 0;
    m_console = m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE &&
                GetConsoleMode(m_handle, &mode) != FALSE;
}

bool OutputStream::Write(std::string_view utf8) {
    if (m_handle == nullptr || m_handle == INVALID_HANDLE_VALUE)
        return false;
    return m_console ? WriteConsole(utf8) : WriteBytes(utf8);
}

bool OutputStream::WriteConsole(std::string_view utf8) {
    std::wstring wide = WideFromUtf8(utf8);
    size_t at = 0;
    while (at < wide.size()) {
        size_t count = wide.size() - at < kConsoleChunk ? wide.size() - at : kConsoleChunk;
        // Never half a surrogate pair at the end of a call.
        if (count > 1 && at + count < wide.size() && IsHighSurrogate(wide[at + count - 1]))
            count--;
        DWORD written = 0;
        if (!WriteConsoleW(m_handle, wide.data() + at, static_cast<DWORD>(count), &written,
                           nullptr) ||
            written == 0)
            return false;
        at += written;
    }
    return true;
}

bool OutputStream::WriteBytes(std::string_view utf8) {
    size_t at = 0;
    while (at < utf8.size()) {
        DWORD written = 0;
        if (!WriteFile(m_handle, utf8.data() + at, static_cast<DWORD>(utf8.size() - at), &written,
                       nullptr) ||
            written == 0)
            return false;
        at += written;
    }
    return true;
}
