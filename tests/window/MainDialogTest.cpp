// The main dialog as it opens: caption, styles, place on the screen, every
// control's class, style, text and rectangle, and the tab order.

#include "tests/window/AppUnderTest.h"
#include "tests/window/DialogUnits.h"
#include "tests/window/LiveWindow.h"
#include "tests/window/InProcessProbe.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

struct ControlCase {
    int id; // -1 for a label
    const char* cls;
    const char* text;
    RECT units; // x, y, width, height in dialog units
    LONG type;  // the low style bits that name the kind of control
    LONG required;
    LONG forbidden;
    bool border;
};

constexpr LONG kNoType = -1;
constexpr LONG kLabel = SS_LEFT;
constexpr LONG kLine = ES_AUTOHSCROLL | WS_TABSTOP;
constexpr LONG kNotLine = ES_MULTILINE | ES_READONLY;
constexpr LONG kAddress = ES_MULTILINE | WS_TABSTOP;
constexpr LONG kNotAddress = ES_AUTOHSCROLL | WS_HSCROLL | ES_READONLY; // it wraps words
constexpr LONG kCardInfo = ES_MULTILINE | ES_CENTER | ES_READONLY | WS_VSCROLL | WS_TABSTOP;
constexpr LONG kDump = ES_MULTILINE | WS_HSCROLL | ES_AUTOHSCROLL | WS_TABSTOP;
constexpr LONG kNotDump = WS_VSCROLL | ES_READONLY;
const char kReadText[] = "读取二代身份证/外国人永居证/港澳台居住证";

// Template order, which is also the order of the dialog's child windows.
// The read button is a plain push button in the template; it has the focus
// as the dialog opens, which makes it the default one until the focus leaves
// it (KeyboardTest).
// clang-format off
const ControlCase kControls[] = {
    {kIdcReadCard,  "Button", kReadText,      {15, 191, 188, 23},  BS_DEFPUSHBUTTON, WS_TABSTOP,  0,          false},
    {-1,            "Static", "姓名",         {17, 14, 15, 8},     kLabel,        0,              WS_TABSTOP, false},
    {kIdcName,      "Edit",   "",             {36, 13, 100, 12},   kNoType,       kLine,          kNotLine,   true},
    {-1,            "Static", "性别",         {17, 30, 15, 8},     kLabel,        0,              WS_TABSTOP, false},
    {-1,            "Static", "民族/国家",    {67, 30, 31, 8},     kLabel,        0,              WS_TABSTOP, false},
    {-1,            "Static", "出生",         {17, 45, 15, 8},     kLabel,        0,              WS_TABSTOP, false},
    {-1,            "Static", "住址",         {17, 59, 15, 8},     kLabel,        0,              WS_TABSTOP, false},
    {-1,            "Static", "公民身份号码", {17, 93, 42, 8},     kLabel,        0,              WS_TABSTOP, false},
    {-1,            "Static", "签发机关",     {17, 111, 28, 8},    kLabel,        0,              WS_TABSTOP, false},
    {-1,            "Static", "有效期限",     {17, 126, 28, 8},    kLabel,        0,              WS_TABSTOP, false},
    {kIdcPhoto,     "Static", "",             {142, 13, 60, 74},   SS_BITMAP,     SS_CENTERIMAGE, WS_TABSTOP, true},
    {kIdcSex,       "Edit",   "",             {36, 28, 27, 12},    kNoType,       kLine,          kNotLine,   true},
    {kIdcNation,    "Edit",   "",             {100, 28, 36, 12},   kNoType,       kLine,          kNotLine,   true},
    {kIdcBirth,     "Edit",   "",             {36, 43, 100, 12},   kNoType,       kLine,          kNotLine,   true},
    {kIdcAddress,   "Edit",   "",             {36, 58, 100, 30},   kNoType,       kAddress,       kNotAddress, true},
    {kIdcIdNumber,  "Edit",   "",             {63, 92, 139, 12},   kNoType,       kLine,          kNotLine,   true},
    {kIdcAuthority, "Edit",   "",             {52, 110, 150, 12},  kNoType,       kLine,          kNotLine,   true},
    {kIdcValidity,  "Edit",   "",             {52, 125, 150, 12},  kNoType,       kLine,          kNotLine,   true},
    {kIdcCardInfo,  "Edit",   "",             {15, 140, 188, 49},  kNoType,       kCardInfo,      0,          true},
    {kIdcRawDump,   "Edit",   "",             {205, 7, 219, 205},  kNoType,       kDump,          kNotDump,   true},
};
// clang-format on

std::string Describe(const RECT& r) {
    char text[64];
    snprintf(text, sizeof(text), "(%ld,%ld)-(%ld,%ld)", r.left, r.top, r.right, r.bottom);
    return text;
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A control's rectangle in the dialog's client coordinates.
RECT ClientRectOf(HWND control, HWND dialog) {
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

class MainDialogTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(app_.Start()) << "the main dialog did not appear";
        ASSERT_TRUE(app_.WaitUntilShown()) << "the main dialog was never shown";
    }

    AppUnderTest app_;
    DialogUnits units_;
};

TEST_F(MainDialogTest, CaptionStylesAndPlaceOnTheScreen) {
    HWND dialog = app_.Dialog();
    EXPECT_EQ(L"Lumvex_DemoV3.2.0", WindowText(dialog)) << "shown: " << Utf8(WindowText(dialog));

    LONG style = GetWindowLongA(dialog, GWL_STYLE);
    const LONG required = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
    EXPECT_EQ(required, style & required) << std::hex << "style 0x" << style;
    EXPECT_EQ(0, style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CHILD))
        << std::hex << "style 0x" << style;
    LONG exStyle = GetWindowLongA(dialog, GWL_EXSTYLE);
    EXPECT_TRUE(exStyle & WS_EX_APPWINDOW) << std::hex << "extended style 0x" << exStyle;

    ASSERT_TRUE(units_.Valid());
    RECT expected = units_.ToPixels(0, 0, 431, 223);
    RECT client;
    GetClientRect(dialog, &client);
    EXPECT_TRUE(SameRect(expected, client))
        << "client expected " << Describe(expected) << ", actual " << Describe(client);

    // Centred on the primary monitor's work area; an odd difference may
    // round either way.
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    RECT window;
    GetWindowRect(dialog, &window);
    LONG dx = (window.left - work.left) - (work.right - window.right);
    LONG dy = (window.top - work.top) - (work.bottom - window.bottom);
    EXPECT_LE(labs(dx), 1) << "window " << Describe(window) << " in work area " << Describe(work);
    EXPECT_LE(labs(dy), 1) << "window " << Describe(window) << " in work area " << Describe(work);
}

TEST_F(MainDialogTest, EveryControlInTemplateOrder) {
    ASSERT_TRUE(units_.Valid());
    std::vector<HWND> children = Children(app_.Dialog());
    ASSERT_EQ(std::size(kControls), children.size()) << "expected 20 controls";

    for (size_t i = 0; i < children.size(); i++) {
        const ControlCase& row = kControls[i];
        HWND control = children[i];
        SCOPED_TRACE(testing::Message()
                     << "control #" << i << " id " << row.id << " " << Utf8(row.text));
        EXPECT_EQ(row.id, static_cast<int>(static_cast<short>(GetDlgCtrlID(control))))
            << "actual id " << GetDlgCtrlID(control);
        EXPECT_EQ(0, lstrcmpiA(row.cls, ClassOf(control).c_str()))
            << "expected class " << row.cls << ", actual " << ClassOf(control);
        EXPECT_EQ(FromGbk(row.text), WindowText(control)) << "shown: " << Utf8(WindowText(control));

        RECT expected =
            units_.ToPixels(row.units.left, row.units.top, row.units.right, row.units.bottom);
        RECT actual = ClientRectOf(control, app_.Dialog());
        EXPECT_TRUE(SameRect(expected, actual))
            << "expected " << Describe(expected) << ", actual " << Describe(actual);

        LONG style = GetWindowLongA(control, GWL_STYLE);
        LONG exStyle = GetWindowLongA(control, GWL_EXSTYLE);
        if (row.type != kNoType) {
            LONG mask = row.id == kIdcReadCard ? BS_TYPEMASK : SS_TYPEMASK;
            EXPECT_EQ(row.type, style & mask) << std::hex << "style 0x" << style;
        }
        EXPECT_EQ(row.required, style & row.required) << std::hex << "style 0x" << style;
        EXPECT_EQ(0, style & row.forbidden) << std::hex << "style 0x" << style;
        // The dialog turns a control's border into a sunken client edge as it
        // creates the control; either counts as the border.
        bool border = (style & WS_BORDER) || (exStyle & WS_EX_CLIENTEDGE);
        EXPECT_EQ(row.border, border)
            << std::hex << "style 0x" << style << ", extended style 0x" << exStyle;
        EXPECT_TRUE(IsWindowVisible(control)) << "hidden";
        EXPECT_TRUE(IsWindowEnabled(control)) << "disabled";
    }
}

TEST_F(MainDialogTest, TabOrderRunsThroughTheButtonAndEveryEdit) {
    const int expected[] = {kIdcReadCard, kIdcName,     kIdcSex,      kIdcNation,
                            kIdcBirth,    kIdcAddress,  kIdcIdNumber, kIdcAuthority,
                            kIdcValidity, kIdcCardInfo, kIdcRawDump,  kIdcReadCard};
    HWND control = app_.Item(kIdcReadCard);
    for (size_t i = 1; i < std::size(expected); i++) {
        control = GetNextDlgTabItem(app_.Dialog(), control, FALSE);
        EXPECT_EQ(expected[i], GetDlgCtrlID(control))
            << "tab stop #" << i << " after id " << expected[i - 1];
    }
}

TEST_F(MainDialogTest, SystemMenuEndsWithASeparatorAndTheAboutItem) {
    InProcessProbe probe(WindowsPath(LUMVEX_PROBE_HOOK_DLL), app_.Folder());
    ProbeReport report = probe.Read(app_.Dialog());
    ASSERT_TRUE(report.read) << "the hook did not run in the program";
    const std::vector<MenuItemView>& items = report.systemMenu;
    ASSERT_GE(items.size(), 3u) << "the hook read " << items.size() << " items";

    // The platform's own items come first; which ones is its business, but
    // Close is always among them.
    bool close = false;
    for (size_t i = 0; i + 2 < items.size(); i++)
        close = close || items[i].id == SC_CLOSE;
    EXPECT_TRUE(close) << "no Close item before the separator";

    const MenuItemView& separator = items[items.size() - 2];
    const MenuItemView& about = items.back();
    EXPECT_TRUE(separator.type & MFT_SEPARATOR) << "type 0x" << std::hex << separator.type;
    EXPECT_EQ(0u, about.type & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW))
        << "type 0x" << std::hex << about.type;
    EXPECT_EQ(0x0010u, about.id) << "id 0x" << std::hex << about.id;
    EXPECT_EQ(FromGbk("关于 Lumvex_Demo(&A)..."), about.text) << "shown: " << Utf8(about.text);
}

// One application icon serves the title bar, the taskbar and the cursor that
// drags a minimised window.
TEST_F(MainDialogTest, BigSmallAndDragIconAreTheApplicationIcon) {
    InProcessProbe probe(WindowsPath(LUMVEX_PROBE_HOOK_DLL), app_.Folder());
    ProbeReport report = probe.Read(app_.Dialog());
    ASSERT_TRUE(report.read) << "the hook did not run in the program";
    EXPECT_NE(0u, report.bigIcon) << "no big icon";
    EXPECT_EQ(report.bigIcon, report.smallIcon)
        << "small icon " << report.smallIcon << " differs from the big one " << report.bigIcon;
    EXPECT_EQ(report.bigIcon, report.dragIcon)
        << "drag icon " << report.dragIcon << " differs from the big one " << report.bigIcon;
}

} // namespace
