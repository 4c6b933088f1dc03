// Restricts the DLL search and binds the reader library exactly as the
// program does, in a process of its own, and prints what came of it:
//   result=<Bound|LoadFailed|EntryPointsMissing>
//   entries=<1 or 0 per entry point in table order: address found or null>

#include "reader/DllSearch.h"
#include "reader/ReaderApi.h"

#include <cstdio>

int main() {
    if (!RestrictDllSearch()) {
        printf("result=RestrictDllSearch failed\n");
        return 1;
    }
    const char* result = "?";
    switch (BindReaderLibrary()) {
    case BindResult::Bound:
        result = "Bound";
        break;
    case BindResult::LoadFailed:
        result = "LoadFailed";
        break;
    case BindResult::EntryPointsMissing:
        result = "EntryPointsMissing";
        break;
    }
    printf("result=%s\nentries=", result);
    for (int i = 0; i < kReaderEntryCount; i++)
        putchar(g_readerApi.entries[i] ? '1' : '0');
    printf("\n");
    return 0;
}
