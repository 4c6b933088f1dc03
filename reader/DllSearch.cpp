#include "reader/DllSearch.h"

#include <windows.h>

// The search flags rather than SetDllDirectoryW(L""): on Windows the empty
// DLL folder takes only the current directory out of the standard search and
// leaves every folder on PATH in it, and any code in the process can undo it
// with one more SetDllDirectory call; Wine 8 does not even take the current
// directory out (a DLL the library imports was still loaded from there). The
// default folders are a list of what is searched, not a list of exceptions,
// and Wine keeps to it. Windows has them from 8 on, 7 with update KB2533623.
bool RestrictDllSearch() {
    return SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) != FALSE;
}
