// The wait cursor over a read: the library sees it during every call it gets,
// and the cursor from before is back once the fields are filled or a
// failure's message box is up, and stays so after the box.

#include "tests/window/AppUnderTest.h"
#include "tests/window/InProcessProbe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The cursor each line of the simulator's call log noted, in call order.
std::vector<std::string> LoggedCursors(const std::string& log) {
    std::vector<std::string> cursors;
    FILE* file = fopen(log.c_str(), "rb");
    if (!file)
        return cursors;
    char line[600];
    while (fgets(line, sizeof(line), file)) {
        const char* cursor = strstr(line, " cursor=");
        std::string name = cursor ? cursor + 8 : "(none noted)";
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
            name.pop_back();
        cursors.push_back(name);
    }
    fclose(file);
    return cursors;
}

struct ReadPath {
    const char* name;
    Library library;
    const char* simWords;
    bool failureBox;
};

const ReadPath kPaths[] = {
    // A device's pace: the read holds the program for 300 ms.
    {"read", Library::Simulated, "card=resident fault=none delay=300", false},
    {"failed open", Library::Simulated, "card=resident fault=nodevice", true},
    {"failed read", Library::Simulated, "card=resident fault=nocard delay=300", true},
    // No library: nothing to see the cursor during the read, only after it.
    {"not bound", Library::None, "", true},
};

} // namespace

TEST(WaitCursorTest, ShowsDuringTheReadAndPutsThePreviousCursorBackOnEveryPath) {
    // Off the program's windows, the pointer sets no cursor of theirs: only
    // the program does.
    const POINT corner = {GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1};
    SetCursorPos(corner.x, corner.y);
    for (const ReadPath& path : kPaths) {
        SCOPED_TRACE(path.name);
        AppUnderTest app(path.library);
        app.KeepCallLog();
        ASSERT_TRUE(app.Start()) << "the main dialog did not appear";
        if (path.library == Library::None) {
            ASSERT_TRUE(app.PressOk(app.WaitForOtherDialog())) << "no start-up message to close";
        }
        ASSERT_TRUE(app.WaitUntilShown()) << "the main dialog was never shown";

        DWORD pointedProcess = 0;
        GetWindowThreadProcessId(WindowFromPoint(corner), &pointedProcess);
        ASSERT_NE(app.ProcessId(), pointedProcess) << "the pointer is over the program";

        // A cursor the program never sets: only putting back the one from
        // before brings it back.
        InProcessProbe probe(WindowsPath(LUMVEX_PROBE_HOOK_DLL), app.Folder());
        ASSERT_EQ("cross", probe.SetCrossCursorAndRead(app.Dialog()).cursor)
            << "the probe could not set the program's cursor";

        DeleteFileA(app.CallLog().c_str());
        app.SetSim(path.simWords);
        ASSERT_TRUE(app.ClickRead()) << "the program did not respond to the click";
        if (path.failureBox) {
            HWND box = app.WaitForOtherDialog();
            ASSERT_NE(nullptr, box) << "no message box came";
            EXPECT_EQ("cross", probe.Read(app.Dialog()).cursor) << "while the box is up";
            ASSERT_TRUE(app.PressOk(box)) << "the box did not close on OK";
        }
        EXPECT_EQ("cross", probe.Read(app.Dialog()).cursor) << "after the read";

        std::vector<std::string> cursors = LoggedCursors(app.CallLog());
        EXPECT_EQ(path.library != Library::None, !cursors.empty())
            << cursors.size() << " calls logged";
        for (size_t i = 0; i < cursors.size(); i++)
            EXPECT_EQ("wait", cursors[i]) << "during call " << i + 1;
    }
}
