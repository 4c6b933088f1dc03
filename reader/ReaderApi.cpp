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

// The path a BindOutcome names, copied into storage kept for the process.
const wchar_t* KeptPath(const wchar_t* path) {
    static wchar_t* kept = static_cast<wchar_t*>(malloc(kPathRoom * sizeof(wchar_t)));
    if (!kept)
        return L"";
    size_t length = wcsnlen(path, kPathRoom - 1);
    wmemcpy(kept, path, length);
    kept[length] = L'\0';
    return kept;
}

// True when there is nothing at all of that name. Anything else there (a
// file, a folder, a path we may not look into) is what the program would
// load, and the loader's answer for it is the one to report.
bool IsAbsent(const wchar_t* path, DWORD* error) {
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
        return false;
    *error = GetLastError();
    return *error == ERROR_FILE_NOT_FOUND || *error == ERROR_PATH_NOT_FOUND;
}

// The loader gives ERROR_MOD_NOT_FOUND both for a file that is not there and
// for a DLL the file imports: IsAbsent has told the first apart already.
LoadFailure CauseOf(DWORD error) {
    switch (error) {
    case ERROR_BAD_EXE_FORMAT:
        return LoadFailure::Not64Bit;
    case ERROR_MOD_NOT_FOUND:
        return LoadFailure::DependencyMissing;
    default:
        return LoadFailure::Other;
    }
}

// Loads the library by full path from the program's folder or, when there is
// none there, from the system directory, where reader installers put it
// (only administrators write there). One beside the program that fails to
// load is never passed over: another copy would hide the fault and run code
// the integrator did not ship. A bare name would go through the standard
// search, which also tries the current directory and PATH: a stray
// Lumvex.dll in whatever folder we were started from would run inside us.
HMODULE LoadReaderLibrary(BindOutcome& outcome) {
    auto* path = static_cast<wchar_t*>(malloc(kPathRoom * sizeof(wchar_t)));
    if (!path) {
        outcome.cause = LoadFailure::Other;
        outcome.error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    DWORD (*const folders[])(wchar_t*) = {ProgramFolder, SystemFolder};
    HMODULE library = nullptr;
    outcome.cause = LoadFailure::Absent;
    for (auto folder : folders) {
        DWORD length = folder(path);
        if (length == 0 || length + kLibraryNameLength >= kPathRoom)
            continue;
        wmemcpy(path + length, kLibraryName, kLibraryNameLength + 1);
        DWORD error = ERROR_SUCCESS;
        if (IsAbsent(path, &error)) {
            // Absent from both: the place to put it is beside the program.
            if (!*outcome.path) {
                outcome.path = KeptPath(path);
                outcome.error = error;
            }
            continue;
        }
        // What it imports is looked for in its own folder, then where the
        // process looks (RestrictDllSearch): the program's folder and the
        // system directory, never the current directory or PATH.
        library = LoadLibraryExW(
            path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
        error = library ? ERROR_SUCCESS : GetLastError();
        outcome.path = KeptPath(path);
        outcome.error = error;
        outcome.cause = library ? LoadFailure::None : CauseOf(error);
        break;
    }
    free(path);
    return library;
}

} // namespace

const char* LoadFailureName(LoadFailure cause) {
    switch (cause) {
    case LoadFailure::None:
        break;
    case LoadFailure::Absent:
        return "absent";
    case LoadFailure::Not64Bit:
        return "not_64_bit";
    case LoadFailure::DependencyMissing:
        return "dependency_missing";
    case LoadFailure::Other:
        return "other";
    }
    return "";
}

BindOutcome BindReaderLibrary() {
    BindOutcome outcome;
    // Never freed: the table points into the library for the life of the process.
    HMODULE library = LoadReaderLibrary(outcome);
    if (!library)
        return outcome;

    for (int i = 0; i < kReaderEntryCount; i++) {
        g_readerApi.entries[i] =
            reinterpret_cast<ReaderProc>(GetProcAddress(library, kReaderEntries[i].name));
    }
    outcome.result = g_readerApi.HasRequired() ? BindResult::Bound : BindResult::EntryPointsMissing;
    return outcome;
}
