#include "tests/window/MessageBoxCheck.h"

#include <gtest/gtest.h>

namespace {

DWORD WINAPI ShowUncaptionedBox(LPVOID type) {
    MessageBoxA(nullptr, "probe", nullptr, static_cast<UINT>(reinterpret_cast<UINT_PTR>(type)));
    return 0;
}

} // namespace

MessageBoxView InspectOwnMessageBox(UINT type) {
    HANDLE thread = CreateThread(nullptr, 0, ShowUncaptionedBox,
                                 reinterpret_cast<LPVOID>(static_cast<UINT_PTR>(type)), 0, nullptr);
    MessageBoxView view;
    HWND box = nullptr;
    WaitUntil([&box] {
        std::vector<HWND> boxes = ProcessDialogs(GetCurrentProcessId(), nullptr);
        box = boxes.empty() ? nullptr : boxes[0];
        return box != nullptr;
    });
    if (box) {
        view = InspectMessageBox(box);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    return view;
}

void ExpectMessageBox(HWND box, const std::string& text, HWND owner, const std::wstring& caption) {
    ASSERT_NE(nullptr, box) << "expected a message box saying " << Utf8(text);
    MessageBoxView view = InspectMessageBox(box);
    EXPECT_EQ(FromGbk(text), view.text)
        << "expected text " << Utf8(text) << ", shown " << Utf8(view.text);
    EXPECT_EQ(owner, view.owner) << "expected owner " << owner << ", actual " << view.owner;
    EXPECT_EQ(caption, view.caption)
        << "expected caption " << Utf8(caption) << ", shown " << Utf8(view.caption);
    EXPECT_EQ(1, view.buttons) << "expected one button, found " << view.buttons;
    EXPECT_NE(nullptr, view.okButton) << "expected the button to be OK (id 1)";
    EXPECT_FALSE(view.icon) << "expected no icon, the box shows one";
}
