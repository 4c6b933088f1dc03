// What the program shows as it starts, with a usable library, without one,
// and with one that lacks an entry point.

#include "tests/window/AppUnderTest.h"
#include "tests/window/MessageBoxCheck.h"

#include <gtest/gtest.h>

namespace {

const char kLoadFailed[] = "Lumvex.dll加载失败";
const char kEntryPointsMissing[] = "Lumvex.dll函数获取失败";

struct BindingFailureCase {
    const char* name;
    Library library;
    const wchar_t* exeName;
    const char* text;
    bool ownedByDialog;
    const wchar_t* caption; // null: the platform's default caption
};

// The program's name captions its boxes with every character of the file
// name, under any system code page: Chinese ones, and Hangul, which no
// Chinese code page has.
const BindingFailureCase kBindingFailures[] = {
    {"no library", Library::None, L"Lumvex_Demo.exe", kLoadFailed, true, L"Lumvex_Demo"},
    {"no library, renamed program", Library::None, L"Renamed_Demo.exe", kLoadFailed, true,
     L"Renamed_Demo"},
    {"no library, program named in Chinese and Hangul", Library::None, L"读卡程序_한글.exe",
     kLoadFailed, true, L"读卡程序_한글"},
    {"library lacking GetSAMIDToStr", Library::LacksSamId, L"Lumvex_Demo.exe", kEntryPointsMissing,
     false, nullptr},
};

std::wstring ExpectedCaption(const BindingFailureCase& row) {
    return row.caption ? row.caption : InspectOwnMessageBox(MB_OK).caption;
}

// The executable's name without ".exe": what captions a box the dialog owns.
std::wstring ProgramName(const BindingFailureCase& row) {
    std::wstring name = row.exeName;
    return name.substr(0, name.size() - 4);
}

// Fields the user typed into, so that emptying them shows.
const int kTextFields[] = {kIdcName,    kIdcSex,      kIdcNation,    kIdcBirth,
                           kIdcAddress, kIdcIdNumber, kIdcAuthority, kIdcValidity};

} // namespace

// The checks on the program's boxes must be able to fail: a box with an icon
// and two buttons has to show as such.
TEST(MessageBoxInspection, SeesTheIconAndButtonsOfABoxThatHasThem) {
    MessageBoxView plain = InspectOwnMessageBox(MB_OK);
    EXPECT_FALSE(plain.icon) << "expected no icon in a plain box";
    EXPECT_EQ(1, plain.buttons) << "expected one button in a plain box, found " << plain.buttons;
    EXPECT_FALSE(plain.caption.empty()) << "expected the platform to caption an uncaptioned box";

    MessageBoxView decorated = InspectOwnMessageBox(MB_OKCANCEL | MB_ICONHAND);
    EXPECT_TRUE(decorated.icon) << "expected the hand icon to be seen";
    EXPECT_EQ(2, decorated.buttons) << "expected OK and Cancel, found " << decorated.buttons;
}

TEST(StartupTest, BoundLibraryShowsNoMessageAndFocusesTheReadButton) {
    AppUnderTest app;
    ASSERT_TRUE(app.Start()) << "the main dialog did not appear";
    ASSERT_TRUE(app.WaitUntilShown()) << "the main dialog was never shown";

    EXPECT_TRUE(app.OtherDialogs().empty())
        << "expected no message box, found " << app.OtherDialogs().size() << " dialog(s)";
    EXPECT_EQ(app.Item(kIdcReadCard), app.Focus())
        << "expected the focus on the read button " << app.Item(kIdcReadCard) << ", it is on "
        << app.Focus() << " (id " << GetDlgCtrlID(app.Focus()) << ")";
}

TEST(StartupTest, BindingFailureShowsOneMessageAndTheDialogStillOpens) {
    for (const BindingFailureCase& row : kBindingFailures) {
        SCOPED_TRACE(row.name);
        if (!AppUnderTest::Available(row.library)) {
            ADD_FAILURE() << "this build has no library variant for the case";
            continue;
        }
        AppUnderTest app(row.library, row.exeName);
        ASSERT_TRUE(app.Start()) << "the main dialog did not appear";

        HWND box = app.WaitForOtherDialog();
        ExpectMessageBox(box, row.text, row.ownedByDialog ? app.Dialog() : nullptr,
                         ExpectedCaption(row));
        if (!row.ownedByDialog) {
            EXPECT_NE(L"Lumvex_Demo", InspectMessageBox(box).caption)
                << "only a box the dialog owns carries the program's name";
        }
        ASSERT_TRUE(app.PressOk(box)) << "the box did not close on OK";

        // A second box would come from the same initialisation, before the
        // dialog shows.
        ASSERT_TRUE(app.WaitUntilShown()) << "the main dialog was never shown";
        EXPECT_TRUE(app.OtherDialogs().empty())
            << "expected no second message, found " << app.OtherDialogs().size()
            << " dialog(s); the first said " << Utf8(row.text);
    }
}

// The start-up message again, whatever the failure in a box the dialog owns
// and captions with the program's name, under which the dialog stays
// disabled: no second press can stack another box, no Escape end the dialog.
TEST(StartupTest, ReadWithoutBoundLibraryEmptiesFieldsAndRepeatsTheBindingMessage) {
    for (const BindingFailureCase& row : kBindingFailures) {
        SCOPED_TRACE(row.name);
        if (!AppUnderTest::Available(row.library)) {
            ADD_FAILURE() << "this build has no library variant for the case";
            continue;
        }
        AppUnderTest app(row.library, row.exeName);
        ASSERT_TRUE(app.Start()) << "the main dialog did not appear";
        ASSERT_TRUE(app.PressOk(app.WaitForOtherDialog())) << "no start-up message to close";
        ASSERT_TRUE(app.WaitUntilShown()) << "the main dialog was never shown";
        for (int id : kTextFields)
            SendMessageA(app.Item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("typed"));

        ASSERT_TRUE(app.ClickRead()) << "the program did not respond to the click";
        HWND box = app.WaitForOtherDialog();
        ExpectMessageBox(box, row.text, app.Dialog(), ProgramName(row));
        EXPECT_FALSE(IsWindowEnabled(app.Dialog())) << "the main dialog is enabled under the box";
        for (int id : kTextFields)
            EXPECT_EQ(L"", app.Text(id))
                << "control " << id << " still shows " << Utf8(app.Text(id));
        ASSERT_TRUE(app.PressOk(box)) << "the box did not close on OK";
        EXPECT_TRUE(app.OtherDialogs().empty()) << "expected no further message after OK";
        EXPECT_TRUE(IsWindowEnabled(app.Dialog())) << "the main dialog stayed disabled";
    }
}
