// Restricts the DLL search and binds the reader library exactly as the
// program does, in a process of its own, and prints what came of it:
//   result=<Bound|LoadFailed|EntryPointsMissing>
//   cause=<LoadFailureName: absent, not_64_bit, ...; empty once loaded>
//   path=<the file loaded or tried, UTF-8>
//   error=<the Windows error code, 0 once loaded>
//   entries=<1 or 0 per entry point in table order: address found or null>

#include "reader/DllSearch.h"
#include "reader/ReaderApi.h"
#include "tests/common/TestText.h"

#include <windows.h>

#include <cstdio>
#include <string>

int main() {
    if (!RestrictDllSearch()) {
        printf("result=RestrictDllSearch failed\n");
        return 1;
    }
    BindOutcome bind = BindReaderLibrary();
    const char* result = "?";
    switch (bind.result) {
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
    printf("result=%s\ncause=%s\npath=%s\nerror=%lu\nentries=", result, LoadFailureName(bind.cause),
           Utf8(bind.path).c_str(), static_cast<unsigned long>(bind.error));
    for (int i = 0; i < kReaderEntryCount; i++)
        putchar(g_readerApi.entries[i] ? '1' : '0');
    printf("\n");
    return 0;
}
