#include "reader/ReaderApi.h"

#include <windows.h>

#include <string>

ReaderApi g_readerApi;

namespace {

// Full path of Lumvex.dll beside our executable. A bare name would be found
// through the standard search, current directory included, so a stray
// Lumvex.dll in whatever folder we were started from would run inside us.
// Wide characters so that any folder name works, not only those the ANSI
// code page can spell.
std::wstring LibraryPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD len = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (len == 0)
            return {};
        if (len < path.size()) {
            path.resize(len);
            break;
        }
        if (path.size() >= 32768)
            return {};
        path.resize(path.size() * 2);
    }
    size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return {};
    path.resize(slash + 1);
    return path + L"Lumvex.dll";
}

} // namespace

BindResult BindReaderLibrary() {
    std::wstring path = LibraryPath();
    if (path.empty())
        return BindResult::LoadFailed;
    // Never freed: the table points into the library for the life of the process.
    HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library)
        return BindResult::LoadFailed;

    for (int i = 0; i < kReaderEntryCount; i++) {
        g_readerApi.entries[i] =
            reinterpret_cast<ReaderProc>(GetProcAddress(library, kReaderEntries[i].name));
    }
    return g_readerApi.HasRequired() ? BindResult::Bound : BindResult::EntryPointsMissing;
}
