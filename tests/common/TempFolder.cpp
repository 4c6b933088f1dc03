#include "tests/common/TempFolder.h"

#include <windows.h>

namespace {

// One count for every folder this process makes, of either kind of name.
unsigned long serial;

DWORD TempPath(DWORD size, char* path) { return GetTempPathA(size, path); }
DWORD TempPath(DWORD size, wchar_t* path) { return GetTempPathW(size, path); }
BOOL MakeFolder(const char* path) { return CreateDirectoryA(path, nullptr); }
BOOL MakeFolder(const wchar_t* path) { return CreateDirectoryW(path, nullptr); }
std::string Decimal(unsigned long n, char) { return std::to_string(n); }
std::wstring Decimal(unsigned long n, wchar_t) { return std::to_wstring(n); }

template <class Char>
std::basic_string<Char> NewFolder(const Char* prefix, const Char* suffix) {
    Char temp[MAX_PATH] = {};
    DWORD length = TempPath(MAX_PATH, temp);
    if (length == 0 || length >= MAX_PATH)
        return {};
    const std::basic_string<Char> start =
        temp + std::basic_string<Char>(prefix) + Decimal(GetCurrentProcessId(), Char()) + Char('_');
    for (;;) {
        std::basic_string<Char> folder = start + Decimal(++serial, Char()) + suffix;
        if (MakeFolder(folder.c_str()))
            return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return {};
    }
}

} // namespace

std::string NewTempFolder(const char* prefix, const char* suffix) {
    return NewFolder(prefix, suffix);
}

std::wstring NewTempFolder(const wchar_t* prefix, const wchar_t* suffix) {
    return NewFolder(prefix, suffix);
}
