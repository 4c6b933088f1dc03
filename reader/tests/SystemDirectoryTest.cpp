// Binding against a Lumvex.dll in the system directory, where reader
// installers put it. The file is there only while a case runs, and every
// other test that expects no library to be found would find it: CTest runs
// these alone (RUN_SERIAL).

#include "BindingFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class SystemDirectoryTest : public BindingFixture {
  protected:
    void SetUp() override {
        wchar_t dir[MAX_PATH] = {};
        UINT len = GetSystemDirectoryW(dir, MAX_PATH);
        ASSERT_TRUE(len > 0 && len < MAX_PATH) << "no system directory, error " << GetLastError();
        systemLibrary_ = std::wstring(dir, len) + L"\\Lumvex.dll";
        // One left by a run that was killed halfway would make these cases
        // and every no-library test elsewhere pass or fail for its sake.
        RemoveSystemLibrary();
    }

    void TearDown() override {
        RemoveSystemLibrary();
        BindingFixture::TearDown();
    }

    void PlaceSystemLibrary(const char* simFile) {
        ASSERT_TRUE(CopyFileW(SimFile(simFile).c_str(), systemLibrary_.c_str(), TRUE))
            << "cannot copy the library into the system directory, error " << GetLastError();
    }

    void RemoveSystemLibrary() {
        if (GetFileAttributesW(systemLibrary_.c_str()) == INVALID_FILE_ATTRIBUTES)
            return;
        ASSERT_TRUE(DeleteFileW(systemLibrary_.c_str()))
            << "cannot remove the system directory's Lumvex.dll, error " << GetLastError();
    }

    // The probe started from a new program folder that holds `besideProgram`
    // (null: none) while the system directory holds `inSystem`; the folder
    // goes to `programDir`.
    ProbeOutput RunWith(const char* besideProgram, const char* inSystem, std::wstring& programDir) {
        programDir = NewFolder(L"_program");
        std::wstring currentDir = NewFolder(L"_current");
        PlaceProbe(programDir);
        if (besideProgram)
            PlaceLibrary(besideProgram, programDir);
        PlaceSystemLibrary(inSystem);
        ProbeOutput out = RunProbe(programDir, currentDir);
        RemoveSystemLibrary();
        return out;
    }

    std::wstring systemLibrary_;
};

struct SystemCase {
    const char* name;
    const char* besideProgram; // null: none
    const char* inSystem;
    const char* result;
    std::string entries;
};

TEST_F(SystemDirectoryTest, LibraryBesideTheProgramComesFirstThenTheSystemDirectory) {
    const SystemCase cases[] = {
        {"only in the system directory", nullptr, kSimComplete, "Bound", AllExcept({})},
        {"only in the system directory, lacking GetSAMIDToStr", nullptr, kSimNoSamId,
         "EntryPointsMissing", AllExcept({"GetSAMIDToStr"})},
        // The one beside the program is used even though it lacks an entry
        // point and the system directory's is complete.
        {"in both", kSimNoSamId, kSimComplete, "EntryPointsMissing", AllExcept({"GetSAMIDToStr"})},
        {"in both, the system directory's lacking the optional", kSimComplete, kSimNoOptional,
         "Bound", AllExcept({})},
    };
    for (const SystemCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring programDir;
        ProbeOutput out = RunWith(c.besideProgram, c.inSystem, programDir);
        EXPECT_EQ(c.result, out.result);
        EXPECT_EQ(c.entries, out.entries) << "1 = address found, 0 = null, in table order";
    }
}

// The system directory is tried only when there is no Lumvex.dll beside the
// program: one there that fails to load is reported, with its own path and
// cause, and the system directory's complete library is not bound instead.
TEST_F(SystemDirectoryTest, TriedOnlyWhenNoneIsBesideTheProgram) {
    const struct {
        const char* name;
        const char* besideProgram; // null: none
        const char* inSystem;
        const char* result;
        const char* cause;
        bool systemPath; // the path told is the system directory's, not the program folder's
    } cases[] = {
        {"32-bit beside the program", kSim32Bit, kSimComplete, "LoadFailed", "not_64_bit", false},
        {"the DLL it imports missing beside the program", kSimWithHelper, kSimComplete,
         "LoadFailed", "dependency_missing", false},
        {"none beside the program", nullptr, kSimComplete, "Bound", "", true},
        {"none beside the program, 32-bit in the system directory", nullptr, kSim32Bit,
         "LoadFailed", "not_64_bit", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring programDir;
        ProbeOutput out = RunWith(c.besideProgram, c.inSystem, programDir);
        EXPECT_EQ(c.result, out.result);
        EXPECT_EQ(c.cause, out.cause);
        EXPECT_EQ(c.systemPath ? systemLibrary_ : programDir + L"\\Lumvex.dll", out.path);
        EXPECT_EQ(std::string(c.result) == "Bound" ? AllExcept({}) : AllNull(), out.entries)
            << "1 = address found, 0 = null, in table order";
    }
}

} // namespace
