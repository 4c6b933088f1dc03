#include "tests/window/LiveWindow.h"

#include <iterator>

namespace {

// The static that holds a message box's text.
constexpr int kMessageBoxTextId = 0xFFFF;

struct DialogSearch {
    DWORD processId;
    HWND except;
    bool visibleOnly;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectDialog(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<DialogSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == search->processId && hwnd != search->except &&
        (IsWindowVisible(hwnd) || !search->visibleOnly) && ClassOf(hwnd) == "#32770")
        search->found.push_back(hwnd);
    return TRUE;
}

} // namespace

std::wstring WindowText(HWND hwnd) {
    wchar_t buffer[8192] = {};
    LRESULT length =
        SendMessageW(hwnd, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer));
    return std::wstring(buffer, length > 0 ? static_cast<size_t>(length) : 0);
}

std::string ClassOf(HWND hwnd) {
    char name[256] = {};
    GetClassNameA(hwnd, name, sizeof(name));
    return name;
}

std::vector<HWND> ProcessDialogs(DWORD processId, HWND except, bool visibleOnly) {
    DialogSearch search{processId, except, visibleOnly, {}};
    EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        if (done())
            return true;
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(20);
    }
}

MessageBoxView InspectMessageBox(HWND box) {
    MessageBoxView view;
    view.owner = GetWindow(box, GW_OWNER);
    view.caption = WindowText(box);
    view.text = WindowText(GetDlgItem(box, kMessageBoxTextId));
    for (HWND child : Children(box)) {
        if (!IsWindowVisible(child))
            continue;
        std::string cls = ClassOf(child);
        LONG style = GetWindowLongA(child, GWL_STYLE);
        if (lstrcmpiA(cls.c_str(), "Button") == 0) {
            view.buttons++;
            if (GetDlgCtrlID(child) == IDOK)
                view.okButton = child;
        } else if (lstrcmpiA(cls.c_str(), "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON &&
                   SendMessageA(child, STM_GETICON, 0, 0) != 0) {
            view.icon = true;
        }
    }
    return view;
}
