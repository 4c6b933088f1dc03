#include "reader/ReaderApi.h"

#include <windows.h>

#include <string>

ReaderApi g_readerApi;

namespace {

const wchar_t kLibraryName[] = L"Lumvex.dll";

// Our executable's folder, with its trailing separator; empty when unknown.
// Wide characters so that any folder name works, not only those the ANSI code
// page can spell.
std::wstring ProgramFolder() {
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
    return path;
}

// The system directory, with its trailing separator; empty when unknown.
std::wstring SystemFolder() {
    UINT size = GetSystemDirectoryW(nullptr, 0);
    if (size == 0)
        return {};
    std::wstring path(size, L'\0');
    UINT len = GetSystemDirectoryW(path.data(), size);
    if (len == 0 || len >= size)
        return {};
    path.resize(len);
    if (path.back() != L'\\')
        path += L'\\';
    return path;
}

// Loads the library by full path from the program's folder, else from the
// system directory, where reader installers put it (only administrators
// write there). A bare name would go through the standard search, which also
// tries the current directory and PATH: a stray Lumvex.dll in whatever folder
// we were started from would run inside us.
HMODULE LoadReaderLibrary() {
    for (const std::wstring& folder : {ProgramFolder(), SystemFolder()}) {
        if (folder.empty())
            continue;
        std::wstring path = folder + kLibraryName;
        // What it imports is looked for in its own folder, then where the
        // process looks (RestrictDllSearch): the program's folder and the
        // system directory, never the current directory or PATH.
        HMODULE library =
            LoadLibraryExW(path.c_str(), nullptr,
                           LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
        if (library)
            return library;
    }
    return nullptr;
}

} // namespace

BindResult BindReaderLibrary() {
    // Never freed: the table points into the library for the life of the process.
    HMODULE library = LoadReaderLibrary();
    if (!library)
        return BindResult::LoadFailed;

    for (int i = 0; i < kReaderEntryCount; i++) {
        g_readerApi.entries[i] =
            reinterpret_cast<ReaderProc>(GetProcAddress(library, kReaderEntries[i].name));
    }
    return g_readerApi.HasRequired() ? BindResult::Bound : BindResult::EntryPointsMissing;
}
