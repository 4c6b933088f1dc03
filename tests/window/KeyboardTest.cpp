// The keyboard and the window frame: the focused read button reads a card,
// and every standard way of closing the dialog ends the program.

#include "tests/window/AppUnderTest.h"
#include "tests/window/ExpectedCards.h"
#include "tests/window/LiveWindow.h"

#include <gtest/gtest.h>

namespace {

// A key press as the keyboard would queue it for the focused window.
void PressKey(HWND target, WPARAM key) {
    UINT scan = MapVirtualKeyA(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
    PostMessageA(target, WM_KEYDOWN, key, 1 | (scan << 16));
    PostMessageA(target, WM_KEYUP, key, 1 | (scan << 16) | 0xC0000000);
}

struct CloseCase {
    const char* name;
    UINT message;
    WPARAM wParam;
    bool key; // posted to the focused control as a key press instead
};

} // namespace

// Enter is left out: Wine's dialog manager does not make the focused button
// the default one as the dialog opens, so there Enter ends the dialog.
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

TEST(KeyboardTest, EveryWayOfClosingTheDialogEndsTheProgram) {
    const CloseCase kCloses[] = {
        {"close message", WM_CLOSE, 0, false},
        {"system menu Close", WM_SYSCOMMAND, SC_CLOSE, false},
        {"Escape", 0, VK_ESCAPE, true},
    };
    for (const CloseCase& row : kCloses) {
        SCOPED_TRACE(row.name);
        AppUnderTest app;
        ASSERT_TRUE(app.Start()) << "the main dialog did not appear";
        ASSERT_TRUE(app.WaitUntilShown()) << "the main dialog was never shown";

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
