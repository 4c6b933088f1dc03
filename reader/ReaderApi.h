#pragma once
// The table of bound library entry points. Binding fills it once; the read
// sequence calls the library only through it.

#include "reader/ReaderEntryPoints.h"

#include <cstdint>

using ReaderProc = void (*)();

struct ReaderApi {
    ReaderProc entries[kReaderEntryCount] = {};

    ReaderProc Get(ReaderEntry entry) const { return entries[static_cast<int>(entry)]; }
    ReaderCommandFn Command() const {
        return reinterpret_cast<ReaderCommandFn>(Get(ReaderEntry::UCommand1));
    }
    ReaderGetterFn Getter(ReaderEntry entry) const {
        return reinterpret_cast<ReaderGetterFn>(Get(entry));
    }
    // True when every required entry point has an address: only then may a read run.
    bool HasRequired() const {
        for (int i = 0; i < kReaderEntryCount; i++) {
            if (kReaderEntries[i].required && !entries[i])
                return false;
        }
        return true;
    }
};

// The export by which our simulated Lumvex.dll says what it is; the reader
// maker's library has none. Never bound, never called: only looked up.
inline constexpr char kSimulatorMarker[] = "LumvexSimulator";

// The process-wide table. Written only by BindReaderLibrary; nothing clears it.
extern ReaderApi g_readerApi;

enum class BindResult { Bound, LoadFailed, EntryPointsMissing };

// Why the library did not load. Each has its own fix: put it there, replace
// it with its 64-bit build, add the DLL it needs beside it.
enum class LoadFailure {
    None,              // it loaded
    Absent,            // no Lumvex.dll beside the program nor in the system directory
    Not64Bit,          // the file is no library this 64-bit process can load (a 32-bit one)
    DependencyMissing, // the file is there, but a DLL it imports was not found
    Other,             // the loader refused it for another reason: see the error
};

// The stable English name of a cause, as the console reader's JSON gives it
// ("absent", "not_64_bit", "dependency_missing", "other"); "" for None.
const char* LoadFailureName(LoadFailure cause);

// What binding came to. A caller that only reports success or failure needs
// `result` alone; the rest tells an integrator why a library did not load.
struct BindOutcome {
    BindResult result = BindResult::LoadFailed;
    LoadFailure cause = LoadFailure::None;
    // The file loaded, or the one that failed to load; when the library is
    // absent, the one beside the program. Empty when no path could be made.
    // Kept by the binding for the life of the process, as the library is: a
    // plain buffer, so that the dialog takes in none of the C++ library's
    // strings.
    const wchar_t* path = L"";
    // The Windows error code of the failure (GetLastError), 0 once loaded.
    uint32_t error = 0;
};

// Loads Lumvex.dll by full path from the program's own folder or, only when
// there is none there, from the system directory, and fills g_readerApi. A
// file beside the program that fails to load is reported as it is, never
// passed over for another copy. What the library imports comes from its own
// folder, the program's or the system directory. Shows nothing; the caller
// reports the two failures.
BindOutcome BindReaderLibrary();
