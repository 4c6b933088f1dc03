// The last holder's photo does not outlive the program: it stays between
// reads, and however the main dialog or the session ends, "zp.bmp" goes with
// it. A photo
// that cannot be deleted stays, and the program still ends as usual.

#include "tests/window/AppUnderTest.h"
#include "tests/common/ExpectedCards.h"
#include "tests/window/LiveWindow.h"
#include "tests/window/MessageBoxCheck.h"
#include "tests/window/UndeletablePhoto.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A key press as the keyboard would queue it for `target`; `alt` as with the
// Alt key held down.
void PressKey(HWND target, WPARAM key, bool alt = false) {
    UINT scan = MapVirtualKeyA(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
    LPARAM flags = 1 | (scan << 16) | (alt ? KF_ALTDOWN << 16 : 0);
    PostMessageA(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key, flags);
    PostMessageA(target, alt ? WM_SYSKEYUP : WM_KEYUP, key, flags | 0xC0000000);
}

// The frame sends this when the close box is clicked, the system menu's
// Close is chosen, or Alt+F4 pressed.
void SystemClose(AppUnderTest& app) {
    PostMessageA(app.Dialog(), WM_SYSCOMMAND, SC_CLOSE, 0);
}

void AltF4(AppUnderTest& app) {
    PressKey(app.Focus(), VK_F4, true);
}

void Escape(AppUnderTest& app) {
    PressKey(app.Focus(), VK_ESCAPE);
}

// Enter where a single-line edit has the focus; the button would read a card.
void EnterInTheNameField(AppUnderTest& app) {
    PostMessageA(app.Dialog(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(app.Item(kIdcName)), TRUE);
    if (!WaitUntil([&] { return app.Focus() == app.Item(kIdcName); }, 5000))
        ADD_FAILURE() << "the name field never got the focus";
    PressKey(app.Focus(), VK_RETURN);
}

// What another program, or the task list, sends to close a window.
void CloseMessage(AppUnderTest& app) {
    PostMessageA(app.Dialog(), WM_CLOSE, 0, 0);
}

struct Ending {
    const char* name;
    void (*end)(AppUnderTest& app);
};

const Ending kEndings[] = {
    {"close box or system menu Close", SystemClose},
    {"Alt+F4", AltF4},
    {"Escape", Escape},
    {"Enter in a single-line edit", EnterInTheNameField},
    {"close message", CloseMessage},
};

class PhotoAtEndTest : public testing::Test {
  protected:
    // Starts the program and reads a card, which leaves its photo in the folder.
    void StartAndRead(AppUnderTest& app) {
        const ExpectedCard& card = ExpectedCardNamed("resident");
        ASSERT_TRUE(app.Start()) << "the main dialog did not appear";
        ASSERT_TRUE(app.WaitUntilShown()) << "the main dialog was never shown";
        app.SetSim(card.simWords);
        ASSERT_TRUE(app.ClickRead()) << "the program did not respond";
        ASSERT_FALSE(app.AnyOtherDialog())
            << "unexpected message box: " << Utf8(InspectMessageBox(app.WaitForOtherDialog()).text);
        ASSERT_EQ(FromGbk(card.fields[0]), app.Text(kIdcName))
            << "expected the name " << Utf8(card.fields[0]) << ", shown "
            << Utf8(app.Text(kIdcName));
        ASSERT_TRUE(Exists(PhotoPath(app))) << "the photo did not stay after the read";
        // The endings' keys come after the tick the outcome showed in.
        ASSERT_TRUE(app.SyncAfterRead()) << "the program does not respond";
    }

    // Ends the program and waits until it has ended as usual.
    void EndAndWait(AppUnderTest& app, void (*end)(AppUnderTest& app)) {
        end(app);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(app.Process(), 20000))
            << "the program is still running" << (app.AnyOtherDialog() ? ", showing a box" : "");
        DWORD code = 0;
        GetExitCodeProcess(app.Process(), &code);
        EXPECT_EQ(0u, code) << "exit code " << code;
    }

    static std::string PhotoPath(const AppUnderTest& app) { return app.Folder() + "\\zp.bmp"; }
    static bool Exists(const std::string& path) {
        return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
};

TEST_F(PhotoAtEndTest, EveryWayOfEndingDeletesThePhoto) {
    for (const Ending& ending : kEndings) {
        SCOPED_TRACE(ending.name);
        AppUnderTest app;
        ASSERT_NO_FATAL_FAILURE(StartAndRead(app));
        ASSERT_NO_FATAL_FAILURE(EndAndWait(app, ending.end));
        EXPECT_FALSE(Exists(PhotoPath(app))) << PhotoPath(app) << " is left";
    }
}

TEST_F(PhotoAtEndTest, APhotoThatCannotBeDeletedStaysAndTheProgramEnds) {
    for (const UndeletableWay& way : kUndeletableWays) {
        SCOPED_TRACE(way.how);
        AppUnderTest app;
        ASSERT_NO_FATAL_FAILURE(StartAndRead(app));
        std::unique_ptr<UndeletablePhoto> lock = way.make(PhotoPath(app));

        ASSERT_NO_FATAL_FAILURE(EndAndWait(app, SystemClose));
        EXPECT_TRUE(Exists(PhotoPath(app)))
            << "nothing left at " << PhotoPath(app) << ": the delete did not fail";
    }
}

// The sixth ending: Windows asks whether the session may end, then ends it,
// and the process with it, without the dialog ending. The photo goes when
// the end is certain; a session end called off leaves it, as between reads.
TEST_F(PhotoAtEndTest, TheEndOfTheSessionDeletesThePhoto) {
    const struct {
        const char* what;
        WPARAM ending; // WM_ENDSESSION's: TRUE when the session ends
        bool photoLeft;
    } cases[] = {
        {"session end called off", FALSE, true},
        {"session ends", TRUE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppUnderTest app;
        ASSERT_NO_FATAL_FAILURE(StartAndRead(app));
        DWORD_PTR answer = 0;
        ASSERT_TRUE(SendMessageTimeoutA(app.Dialog(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                        SMTO_ABORTIFHUNG, 10000, &answer))
            << "the program does not answer";
        EXPECT_EQ(TRUE, static_cast<BOOL>(answer)) << "the program held the session up";
        EXPECT_TRUE(Exists(PhotoPath(app))) << "the photo went before the session's end was sure";
        ASSERT_TRUE(SendMessageTimeoutA(app.Dialog(), WM_ENDSESSION, c.ending, ENDSESSION_LOGOFF,
                                        SMTO_ABORTIFHUNG, 10000, &answer))
            << "the program does not answer";
        EXPECT_EQ(c.photoLeft, Exists(PhotoPath(app)))
            << PhotoPath(app) << (c.photoLeft ? " is gone" : " is left");
        // Windows would end the process now; the test ends it as a user does.
        ASSERT_NO_FATAL_FAILURE(EndAndWait(app, SystemClose));
    }
}

} // namespace
