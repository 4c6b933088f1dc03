#pragma once
// Which reader library a test lays out beside the program it runs, and where
// CMake built it. A test program that includes this defines LUMVEX_SIM_DLL
// and LUMVEX_SIM_NO_SAMID_DLL (empty when this build has no such variant).

enum class Library { Simulated, None, LacksSamId };

// The host path of the library's file; empty for None and for a variant
// this build lacks.
inline const char* LibrarySource(Library library) {
    switch (library) {
    case Library::Simulated:
        return LUMVEX_SIM_DLL;
    case Library::LacksSamId:
        return LUMVEX_SIM_NO_SAMID_DLL;
    case Library::None:
        break;
    }
    return "";
}
