#include "reader/ReaderApi.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>

ReaderApi g_readerApi;

namespace {

const wchar_t kLibraryName[] = L"Lumvex.dll";
constexpr DWORD kLibraryNameLength = sizeof(kLibraryName) / sizeof(wchar_t) - 1;

// Room for the longest path the system hands out.
constexpr DWORD kPathRoom = 32768;

// Writes our executable's folder, with its trailing separator, to `path`;
// returns its length, 0 when unknown. Wide characters so that any folder
// name works, not only those the ANSI code page can spell.
DWORD ProgramFolder(wchar_t* path) {
    DWORD length = GetModuleFileNameW(nullptr, path, kPathRoom);
    if (length == 0 || length >= kPathRoom)
        return 0;
    while (length > 0 && path[length - 1] != L'\\' && path[length - 1] != L'/')
        length--;
    return length;
}

// Writes the system directory, with its trailing separator, to `path`;
// returns its length, 0 when unknown.
DWORD SystemFolder(wchar_t* path) {
    UINT length = GetSystemDirectoryW(path, kPathRoom - 1);
    if (length == 0 || length >= kPathRoom - 1)
        return 0;
    if (path[length - 1] != L'\\')
        path[length++] = L'\\';
    return length;
}

// Loads the library by full path from the program's folder, else from the
// system directory, where reader installers put it (only administrators
// write there). A bare name would go through the standard search, which also
// tries the current directory and PATH: a stray Lumvex.dll in whatever folder
// we were started from would run inside us.
HMODULE LoadReaderLibrary() {
    auto* path = static_cast<wchar_t*>(malloc(kPathRoom * sizeof(wchar_t)));
    if (!path)
        return nullptr;
    DWORD (*const folders[])(wchar_t*) = {ProgramFolder, SystemFolder};
    HMODULE library = nullptr;
    for (auto folder : folders) {
        DWORD length = folder(path);
        if (length == 0 || length + kLibraryNameLength >= kPathRoom)
            continue;
        wmemcpy(path + length, kLibraryName, kLibraryNameLength + 1);
        // What it imports is looked for in its own folder, then where the
        // process looks (RestrictDllSearch): the program's folder and the
        // system directory, never the current directory or PATH.
        library = LoadLibraryExW(
            path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
        if (library)
            break;
    }
    free(path);
    return library;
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
