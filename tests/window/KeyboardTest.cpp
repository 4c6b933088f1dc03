// The keyboard and the window frame: the focused read button reads a card
// on Space and on Enter, and every standard way of closing the dialog ends
// the program, Enter in a single-line edit among them. Presses made during a
// read start no other read, whether they wait in the queue until it ends or
// a library that pumps messages hands them over inside it.

#include "tests/window/AppUnderTest.h"
#include "tests/common/ExpectedCards.h"
#include "tests/window/InProcessProbe.h"
#include "tests/window/LiveWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A key press as the keyboard would queue it for the focused window.
void PressKey(HWND target, WPARAM key) {
    UINT scan = MapVirtualKeyA(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
    PostMessageA(target, WM_KEYDOWN, key, 1 | (scan << 16));
    PostMessageA(target, WM_KEYUP, key, 1 | (scan << 16) | 0xC0000000);
}

LONG ButtonType(HWND button) {
    return GetWindowLongA(button, GWL_STYLE) & BS_TYPEMASK;
}

struct CloseCase {
    const char* name;
    UINT message;
    WPARAM wParam;
    bool key;       // posted to the focused control as a key press instead
    bool nameField; // Tab first moves the focus from the read button to IDC_NAME
};

} // namespace

TEST(KeyboardTest, SpaceOnTheFocusedReadButtonReadsACard) {
    const ExpectedCard& card = kExpectedCards[0];
    AppUnderTest app;
    ASSERT_TRUE(app.Start()) << "the main dialog did not appear";
    ASSERT_TRUE(app.WaitUntilShown()) << "the main dialog was never shown";
    app.SetSim(card.simWords);
    ASSERT_EQ(app.Item(kIdcReadCard), app.Focus()) << "the read button has no focus";

    PressKey(app.Focus(), VK_SPACE);
    EXPECT_TRUE(WaitUntil([&] { return app.Text(kIdcName) == FromGbk(card.fields[0]); }))
        << "expected the name " << Utf8(card.fields[0]) << ", shown " << Utf8(app.Text(kIdcName));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(app.Process(), 0)) << "the program ended";
}

// The read button has the focus from the start and is then the default
// button, so Enter presses it, and keeps pressing it after a read.
TEST(KeyboardTest, EnterOnTheFocusedReadButtonReadsAndReadsAgain) {
    AppUnderTest app;
    ASSERT_TRUE(app.Start()) << "the main dialog did not appear";
    ASSERT_TRUE(app.WaitUntilShown()) << "the main dialog was never shown";
    const HWND button = app.Item(kIdcReadCard);

    for (const char* kind : {"resident", "foreign"}) {
        const ExpectedCard& card = ExpectedCardNamed(kind);
        SCOPED_TRACE(kind);
        app.SetSim(card.simWords);
        ASSERT_EQ(button, app.Focus()) << "the read button has no focus";
        EXPECT_EQ(BS_DEFPUSHBUTTON, ButtonType(button)) << "the read button is not the default";

        PressKey(app.Focus(), VK_RETURN);
        EXPECT_TRUE(WaitUntil([&] { return app.Text(kIdcName) == FromGbk(card.fields[0]); }))
            << "expected the name " << Utf8(card.fields[0]) << ", shown "
            << Utf8(app.Text(kIdcName));
        ASSERT_EQ(WAIT_TIMEOUT, WaitForSingleObject(app.Process(), 0)) << "the program ended";
        ASSERT_TRUE(app.SyncAfterRead()) << "the program does not respond";
    }
}

TEST(KeyboardTest, EveryWayOfClosingTheDialogEndsTheProgram) {
    const CloseCase kCloses[] = {
        {"close message", WM_CLOSE, 0, false, false},
        {"system menu Close", WM_SYSCOMMAND, SC_CLOSE, false, false},
        {"Escape", 0, VK_ESCAPE, true, false},
        {"Enter in the name field", 0, VK_RETURN, true, true},
    };
    for (const CloseCase& row : kCloses) {
        SCOPED_TRACE(row.name);
        AppUnderTest app;
        ASSERT_TRUE(app.Start()) << "the main dialog did not appear";
        ASSERT_TRUE(app.WaitUntilShown()) << "the main dialog was never shown";
        if (row.nameField) {
            PressKey(app.Focus(), VK_TAB);
            ASSERT_TRUE(WaitUntil([&] { return app.Focus() == app.Item(kIdcName); }))
                << "Tab did not move the focus to the name field; it is on id "
                << GetDlgCtrlID(app.Focus());
            // The button is the default only while it has the focus. The
            // dialog takes the default away after it moves the focus.
            EXPECT_TRUE(WaitUntil([&] {
                return ButtonType(app.Item(kIdcReadCard)) == BS_PUSHBUTTON;
            })) << "the read button stayed the default";
        }

        if (row.key)
            PressKey(app.Focus(), row.wParam);
        else
            PostMessageA(app.Dialog(), row.message, row.wParam, 0);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(app.Process(), 20000))
            << "the program is still running";
        DWORD code = 0;
        GetExitCodeProcess(app.Process(), &code);
        EXPECT_EQ(0u, code) << "exit code " << code;
    }
}

namespace {

// Presses queued for the read button while a read blocks the window: what a
// person does to a button that does not seem to react.
void Click(HWND button) {
    const LPARAM at = MAKELPARAM(5, 5);
    PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(button, WM_LBUTTONUP, 0, at);
}

void DoubleClick(HWND button) {
    const LPARAM at = MAKELPARAM(5, 5);
    PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(button, WM_LBUTTONUP, 0, at);
    PostMessageA(button, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    PostMessageA(button, WM_LBUTTONUP, 0, at);
}

void DoubleEnter(HWND button) {
    PressKey(button, VK_RETURN);
    PressKey(button, VK_RETURN);
}

void DoubleSpace(HWND button) {
    PressKey(button, VK_SPACE);
    PressKey(button, VK_SPACE);
}

// Escape during the read does not count: it would end the dialog on a
// screen its user had not seen yet.
void EnterThenEscape(HWND button) {
    PressKey(button, VK_RETURN);
    PressKey(button, VK_ESCAPE);
}

// The commands the call log holds, a letter each: O Open, P PreRead, R Read,
// C Close. Reads one after another give "OPRC" again and again; a read
// inside another shows as a second O before the first C.
std::string CommandsLogged(const std::string& log) {
    std::string commands;
    FILE* file = fopen(log.c_str(), "rb");
    if (!file)
        return commands;
    const struct {
        const char* line;
        char letter;
    } kCommands[] = {{"UCommand1 0x41 ", 'O'},
                     {"UCommand1 0x43 ", 'P'},
                     {"UCommand1 0x49 ", 'R'},
                     {"UCommand1 0x42 ", 'C'}};
    char line[600];
    while (fgets(line, sizeof(line), file)) {
        for (const auto& command : kCommands) {
            if (strncmp(line, command.line, strlen(command.line)) == 0)
                commands += command.letter;
        }
    }
    fclose(file);
    return commands;
}

// How many Read commands the call log holds.
int ReadsLogged(const std::string& log) {
    return static_cast<int>(std::ranges::count(CommandsLogged(log), 'R'));
}

} // namespace

// With a real reader's pace, presses made while the read blocks are dropped
// when it returns: one press, one read. Presses after it read again, and
// Escape still ends the dialog.
TEST(KeyboardTest, PressesDuringAReadStartNoFurtherRead) {
    const struct {
        const char* name;
        void (*press)(HWND button);
    } cases[] = {
        {"double click", DoubleClick},
        {"double Enter", DoubleEnter},
        {"double Space", DoubleSpace},
        {"Enter, then Escape during the read", EnterThenEscape},
    };
    const ExpectedCard& first = ExpectedCardNamed("resident");
    const ExpectedCard& second = ExpectedCardNamed("foreign");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppUnderTest app;
        app.KeepCallLog();
        ASSERT_TRUE(app.Start()) << "the main dialog did not appear";
        ASSERT_TRUE(app.WaitUntilShown()) << "the main dialog was never shown";
        app.SetSim("card=resident delay=700");
        const HWND button = app.Item(kIdcReadCard);

        c.press(button);
        ASSERT_TRUE(WaitUntil([&] { return app.Text(kIdcName) == FromGbk(first.fields[0]); }))
            << "the first read never showed its card; shown " << Utf8(app.Text(kIdcName));
        ASSERT_TRUE(app.SyncAfterRead()) << "the program does not respond";
        EXPECT_EQ(1, ReadsLogged(app.CallLog())) << "reads after the presses";

        // Posted behind anything still queued from during the read.
        app.SetSim("card=foreign");
        PressKey(button, VK_RETURN);
        ASSERT_TRUE(WaitUntil([&] { return app.Text(kIdcName) == FromGbk(second.fields[0]); }))
            << "a press after the read did not read; shown " << Utf8(app.Text(kIdcName));
        // What comes once the outcome's own tick has passed counts.
        ASSERT_TRUE(app.SyncAfterRead()) << "the program does not respond";
        PressKey(app.Focus(), VK_ESCAPE);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(app.Process(), 20000))
            << "Escape after the reads did not end the program";
        // The log is whole now that the program has ended.
        EXPECT_EQ(2, ReadsLogged(app.CallLog())) << "reads in all: the presses, then one more";
    }
}

namespace {

void Enter(HWND button) {
    PressKey(button, VK_RETURN);
}

void ClickThenEnter(HWND button) {
    Click(button);
    PressKey(button, VK_RETURN);
}

} // namespace

// Some readers' libraries pump the caller's messages inside Read (a progress
// window, a message box of their own), and so hand presses made during the
// read to the read command at once rather than after it. They are ignored:
// no read starts inside another, one Open to each Close. A click after the
// read reads again.
TEST(KeyboardTest, PressesALibraryPumpsDuringItsReadStartNoReadInsideIt) {
    const struct {
        const char* name;
        void (*press)(HWND button);
    } cases[] = {
        {"a click", Click},
        {"Enter", Enter},
        {"a click, then Enter", ClickThenEnter},
    };
    const ExpectedCard& first = ExpectedCardNamed("resident");
    const ExpectedCard& second = ExpectedCardNamed("foreign");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppUnderTest app;
        app.KeepCallLog();
        ASSERT_TRUE(app.Start()) << "the main dialog did not appear";
        ASSERT_TRUE(app.WaitUntilShown()) << "the main dialog was never shown";
        app.SetSim("card=resident fault=pump delay=1500");
        const HWND button = app.Item(kIdcReadCard);

        Click(button);
        // PreRead logged: the library is in Read, pumping.
        ASSERT_TRUE(WaitUntil([&] { return CommandsLogged(app.CallLog()) == "OP"; }))
            << "the read never reached Read; commands " << CommandsLogged(app.CallLog());
        c.press(button);
        ASSERT_TRUE(WaitUntil([&] { return app.Text(kIdcName) == FromGbk(first.fields[0]); }))
            << "the read never showed its card; shown " << Utf8(app.Text(kIdcName));
        ASSERT_TRUE(app.SyncAfterRead()) << "the program does not respond";
        EXPECT_EQ("OPRC", CommandsLogged(app.CallLog())) << "commands after the presses";

        app.SetSim("card=foreign");
        Click(button);
        EXPECT_TRUE(WaitUntil([&] { return app.Text(kIdcName) == FromGbk(second.fields[0]); }))
            << "a click after the read did not read; shown " << Utf8(app.Text(kIdcName));
        // Queued behind anything left of the presses: the log is whole once
        // the program has ended.
        PostMessageA(app.Dialog(), WM_CLOSE, 0, 0);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(app.Process(), 20000))
            << "the program did not end";
        EXPECT_EQ("OPRCOPRC", CommandsLogged(app.CallLog())) << "commands in all";
    }
}

// A press stamped in the clock tick a read's outcome shows in may have been
// made before the outcome showed: it goes with the presses made during the
// read. The probe's hook clicks the read button from inside the program as
// the photo control is asked for its bitmap, the last step before the outcome
// shows.
TEST(KeyboardTest, APressInTheTickTheOutcomeShowsInStartsNoFurtherRead) {
    AppUnderTest app;
    app.KeepCallLog();
    ASSERT_TRUE(app.Start()) << "the main dialog did not appear";
    ASSERT_TRUE(app.WaitUntilShown()) << "the main dialog was never shown";
    InProcessProbe probe(WindowsPath(LUMVEX_PROBE_HOOK_DLL), app.Folder());
    ASSERT_TRUE(probe.ClickAsPhotoShows(app.Dialog()).read) << "the hook did not run";
    app.SetSim("card=resident");

    ASSERT_TRUE(app.ClickRead()) << "the program does not respond";
    EXPECT_EQ(FromGbk(ExpectedCardNamed("resident").fields[0]), app.Text(kIdcName))
        << "the read did not show its card";
    ASSERT_EQ(1, probe.Read(app.Dialog()).clicksPosted) << "the hook made no click";
    // Queued behind the click, if it stayed: the log is whole once the
    // program has ended.
    PostMessageA(app.Dialog(), WM_CLOSE, 0, 0);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(app.Process(), 20000))
        << "the program did not end";
    EXPECT_EQ("OPRC", CommandsLogged(app.CallLog())) << "commands in all";
}
