// Binding against real DLL files beside the program, in the current
// directory and on PATH. The system directory has tests of its own
// (SystemDirectoryTest.cpp): they must not run beside these.

#include "BindingFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class BindingTest : public BindingFixture {};

struct BindCase {
    const char* name;
    const char* library; // placed beside the probe as Lumvex.dll; null: no library
    const char* result;
    std::string entries;
};

TEST_F(BindingTest, LibraryBesideTheProgram) {
    const BindCase cases[] = {
        {"complete library", kSimComplete, "Bound", AllExcept({})},
        {"lacking the three optional", kSimNoOptional, "Bound",
         AllExcept({"FID_GetKlx", "FID_GetGlx", "FID_GetHzcx"})},
        {"lacking GetSAMIDToStr", kSimNoSamId, "EntryPointsMissing", AllExcept({"GetSAMIDToStr"})},
        {"lacking GID_GetCardType", kSimNoGidCardType, "EntryPointsMissing",
         AllExcept({"GID_GetCardType"})},
        {"no library", nullptr, "LoadFailed", AllNull()},
    };
    for (const BindCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring dir = NewFolder(L"");
        PlaceProbe(dir);
        if (c.library)
            PlaceLibrary(c.library, dir);
        ProbeOutput out = RunProbe(dir, dir);
        EXPECT_EQ(c.result, out.result);
        EXPECT_EQ(c.entries, out.entries) << "1 = address found, 0 = null, in table order";
    }
}

// What binding says of the Lumvex.dll beside the program: the file, and for
// one that did not load, why, with the loader's error. Each cause has its own
// fix. The system directory is not tried for a file that is there
// (SystemDirectoryTest shows it with a library there).
TEST_F(BindingTest, ALibraryThatDoesNotLoadIsToldWhy) {
    const struct {
        const char* name;
        const char* library; // beside the probe as Lumvex.dll; null: none
        bool folder;         // a folder named Lumvex.dll instead
        const char* result;
        const char* cause;
        const char* error;
    } cases[] = {
        {"complete library", kSimComplete, false, "Bound", "", "0"},
        {"32-bit library", kSim32Bit, false, "LoadFailed", "not_64_bit", "193"},
        {"the DLL it imports missing", kSimWithHelper, false, "LoadFailed", "dependency_missing",
         "126"},
        {"no library", nullptr, false, "LoadFailed", "absent", "2"},
        {"a folder of that name", nullptr, true, "LoadFailed", "other", "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring dir = NewFolder(L"");
        PlaceProbe(dir);
        if (c.library)
            PlaceLibrary(c.library, dir);
        if (c.folder)
            PlaceLibraryFolder(dir);
        ProbeOutput out = RunProbe(dir, dir);
        EXPECT_EQ(c.result, out.result);
        EXPECT_EQ(c.cause, out.cause);
        EXPECT_EQ(dir + L"\\Lumvex.dll", out.path);
        EXPECT_EQ(c.error, out.error) << "the Windows error code";
        EXPECT_EQ(std::string(c.result) == "Bound" ? AllExcept({}) : AllNull(), out.entries)
            << "1 = address found, 0 = null, in table order";
    }
}

// Where the standard search for a bare name would look after the program's
// folder and the system directory.
TEST_F(BindingTest, LibraryOnlyInTheCurrentDirectoryOrOnPathIsNotLoaded) {
    const struct {
        const char* name;
        bool onPath; // the library's folder is put on PATH instead of made current
    } cases[] = {
        {"current directory", false},
        {"a folder on PATH", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring programDir = NewFolder(L"_program");
        std::wstring libraryDir = NewFolder(L"_library");
        PlaceProbe(programDir);
        PlaceLibrary(kSimComplete, libraryDir);

        std::wstring path(32767, L'\0');
        path.resize(GetEnvironmentVariableW(L"PATH", path.data(), 32767));
        if (c.onPath)
            SetEnvironmentVariableW(L"PATH", (libraryDir + L";" + path).c_str());
        ProbeOutput out = RunProbe(programDir, c.onPath ? programDir : libraryDir);
        SetEnvironmentVariableW(L"PATH", path.c_str());

        EXPECT_EQ("LoadFailed", out.result);
        EXPECT_EQ(AllNull(), out.entries);
    }
}

// A DLL the library imports is looked for in the library's own folder and
// where the process looks (the program's folder, the system directory); one
// in the current directory or on PATH is never loaded, and none of its code
// runs: the library then does not load.
TEST_F(BindingTest, ADllTheLibraryImportsComesOnlyFromItsFolderOrTheSystem) {
    const struct {
        const char* name;
        const char* where; // "beside", "current" or "path"
        const char* result;
    } cases[] = {
        {"helper beside the library", "beside", "Bound"},
        {"helper only in the current directory", "current", "LoadFailed"},
        {"helper only in a folder on PATH", "path", "LoadFailed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string where = c.where;
        std::wstring programDir = NewFolder(L"_program");
        std::wstring otherDir = NewFolder(L"_other");
        PlaceProbe(programDir);
        PlaceLibrary(kSimWithHelper, programDir);
        std::wstring marker = PlaceHelper(where == "beside" ? programDir : otherDir);

        std::wstring path(32767, L'\0');
        path.resize(GetEnvironmentVariableW(L"PATH", path.data(), 32767));
        if (where == "path")
            SetEnvironmentVariableW(L"PATH", (otherDir + L";" + path).c_str());
        ProbeOutput out = RunProbe(programDir, where == "current" ? otherDir : programDir);
        SetEnvironmentVariableW(L"PATH", path.c_str());

        EXPECT_EQ(c.result, out.result);
        const bool helperRan = GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
        EXPECT_EQ(where == "beside", helperRan)
            << "the helper's code " << (helperRan ? "ran" : "did not run");
    }
}

TEST_F(BindingTest, FolderNameOutsideTheAnsiCodePage) {
    const std::wstring tag = L"_\u8bfb\u5361\u0103\u0151\u0e01";
    BOOL usedDefault = FALSE;
    char ansi[64];
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, tag.c_str(), -1, ansi, sizeof(ansi), nullptr,
                        &usedDefault);
    ASSERT_TRUE(usedDefault) << "the folder name must not be spellable in code page " << GetACP();

    std::wstring dir = NewFolder(tag);
    PlaceProbe(dir);
    PlaceLibrary(kSimComplete, dir);
    ProbeOutput out = RunProbe(dir, dir);
    EXPECT_EQ("Bound", out.result);
    EXPECT_EQ(AllExcept({}), out.entries);
}

} // namespace
