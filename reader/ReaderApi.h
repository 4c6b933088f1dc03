#pragma once
// The table of bound library entry points. Binding fills it once; the read
// sequence calls the library only through it.

#include "reader/ReaderEntryPoints.h"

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

// The process-wide table. Written only by BindReaderLibrary; nothing clears it.
extern ReaderApi g_readerApi;

enum class BindResult { Bound, LoadFailed, EntryPointsMissing };

// Loads Lumvex.dll from the program's own folder, else from the system
// directory, each by full path, and fills g_readerApi. What the library
// imports comes from its own folder, the program's or the system directory. Shows nothing; the
// caller reports the two failures.
BindResult BindReaderLibrary();
