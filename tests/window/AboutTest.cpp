// The About box: reached through the system menu's commands 0x0010-0x001F,
// owned by the main dialog, which stays disabled while it shows.

#include "tests/window/AppUnderTest.h"
#include "tests/window/DialogUnits.h"
#include "tests/window/LiveWindow.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char kAboutCaption[] = "关于 Lumvex_Demo";

POINT Centre(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

class AboutTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(app_.Start()) << "the main dialog did not appear";
        ASSERT_TRUE(app_.WaitUntilShown()) << "the main dialog was never shown";
    }

    HWND OpenAbout(WPARAM command) {
        PostMessageA(app_.Dialog(), WM_SYSCOMMAND, command, 0);
        return app_.WaitForOtherDialog();
    }

    AppUnderTest app_;
};

TEST_F(AboutTest, EveryCommandFrom0x10To0x1FOpensItOverADisabledMainDialog) {
    for (WPARAM command = 0x0010; command <= 0x001F; command++) {
        SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << command);
        HWND about = OpenAbout(command);
        ASSERT_NE(nullptr, about) << "no About box";
        EXPECT_EQ(FromGbk(kAboutCaption), WindowText(about))
            << "shown: " << Utf8(WindowText(about));
        EXPECT_EQ(app_.Dialog(), GetWindow(about, GW_OWNER))
            << "owner " << GetWindow(about, GW_OWNER);
        EXPECT_FALSE(IsWindowEnabled(app_.Dialog())) << "main dialog enabled under the box";

        ASSERT_TRUE(app_.PressOk(about)) << "the box did not close on OK";
        EXPECT_TRUE(IsWindowEnabled(app_.Dialog())) << "main dialog still disabled";
        EXPECT_TRUE(app_.OtherDialogs().empty()) << "a box is still open";
    }
}

TEST_F(AboutTest, ShowsTheVersionLabelAndOkCentredOverTheMainDialog) {
    HWND about = OpenAbout(0x0010);
    ASSERT_NE(nullptr, about) << "no About box";

    LONG style = GetWindowLongA(about, GWL_STYLE);
    const LONG required = WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    EXPECT_EQ(required, style & required) << std::hex << "style 0x" << style;
    EXPECT_EQ(0, style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) << std::hex << "style 0x" << style;

    POINT box = Centre(about);
    POINT owner = Centre(app_.Dialog());
    EXPECT_LE(labs(box.x - owner.x), 1) << "centre x " << box.x << ", main dialog's " << owner.x;
    EXPECT_LE(labs(box.y - owner.y), 1) << "centre y " << box.y << ", main dialog's " << owner.y;

    DialogUnits units;
    ASSERT_TRUE(units.Valid());
    RECT expectedLabel = units.ToPixels(42, 14, 114, 8);
    HWND label = nullptr;
    for (HWND child : Children(about)) {
        RECT r;
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, about, reinterpret_cast<POINT*>(&r), 2);
        if (r.left == expectedLabel.left && r.top == expectedLabel.top)
            label = child;
    }
    ASSERT_NE(nullptr, label) << "no control at the version label's place";
    EXPECT_EQ(FromGbk("Lumvex_Demo，1.0 版"), WindowText(label))
        << "shown: " << Utf8(WindowText(label));
    EXPECT_TRUE(GetWindowLongA(label, GWL_STYLE) & SS_NOPREFIX) << "label processes prefixes";

    HWND ok = GetDlgItem(about, IDOK);
    ASSERT_NE(nullptr, ok) << "no button with id 1";
    EXPECT_EQ(FromGbk("确定"), WindowText(ok)) << "shown: " << Utf8(WindowText(ok));
    EXPECT_EQ(BS_DEFPUSHBUTTON, GetWindowLongA(ok, GWL_STYLE) & BS_TYPEMASK)
        << "the OK button is not the default push button";

    ASSERT_TRUE(app_.PressOk(about)) << "the box did not close on OK";
    EXPECT_TRUE(IsWindowEnabled(app_.Dialog())) << "main dialog still disabled";
}

// Opened from the taskbar's menu of the minimised main dialog, the box has no
// visible owner to centre on: it opens on the work area, not far off it
// where the minimised dialog lies. With no window manager on the display, the
// dialog minimises only because the set-up has Wine manage the windows itself.
TEST(AboutOverMinimisedTest, OpensCentredOnTheWorkArea) {
    AppUnderTest app;
    ASSERT_TRUE(app.Start()) << "the main dialog did not appear";
    ASSERT_TRUE(app.WaitUntilShown()) << "the main dialog was never shown";
    PostMessageA(app.Dialog(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ASSERT_TRUE(WaitUntil([&] { return IsIconic(app.Dialog()) != FALSE; }))
        << "the main dialog did not minimise";

    PostMessageA(app.Dialog(), WM_SYSCOMMAND, 0x0010, 0);
    HWND about = app.WaitForOtherDialog();
    ASSERT_NE(nullptr, about) << "no About box";
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT box;
    GetWindowRect(about, &box);
    POINT centre = Centre(about);
    EXPECT_LE(labs(centre.x - (work.left + work.right) / 2), 1)
        << "box " << box.left << ".." << box.right << ", work area " << work.left << ".."
        << work.right;
    EXPECT_LE(labs(centre.y - (work.top + work.bottom) / 2), 1)
        << "box " << box.top << ".." << box.bottom << ", work area " << work.top << ".."
        << work.bottom;
    ASSERT_TRUE(app.PressOk(about)) << "the box did not close on OK";
}

} // namespace
