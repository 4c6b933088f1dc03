// The hook procedure that runs inside the program under test.

#include "tests/window/ProbeHook.h"

#include <windows.h>

#include <cstdio>

namespace {

// The dialog's ids, as the program's resources have them.
constexpr int kReadButtonId = 1000;
constexpr int kPhotoId = 1010;

bool g_clickArmed = false;
int g_clicksPosted = 0;

const char* CursorName(HCURSOR cursor) {
    if (!cursor)
        return "none";
    const struct {
        LPCSTR id;
        const char* name;
    } known[] = {{IDC_WAIT, "wait"}, {IDC_ARROW, "arrow"}, {IDC_CROSS, "cross"}};
    for (const auto& entry : known) {
        if (cursor == LoadCursor(nullptr, entry.id))
            return entry.name;
    }
    return "other";
}

void WriteProbe(HWND hwnd) {
    FILE* file = fopen(kProbeFile, "wb");
    if (!file)
        return;
    fprintf(file, "icons %llu %llu %llu\n",
            static_cast<unsigned long long>(SendMessageA(hwnd, WM_GETICON, ICON_BIG, 0)),
            static_cast<unsigned long long>(SendMessageA(hwnd, WM_GETICON, ICON_SMALL, 0)),
            static_cast<unsigned long long>(SendMessageA(hwnd, WM_QUERYDRAGICON, 0, 0)));
    fprintf(file, "cursor %s\n", CursorName(GetCursor()));

    // The code page a byte string turned into in this thread would have taken.
    char threadCodePage[8] = {};
    GetLocaleInfoA(GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE, threadCodePage,
                   sizeof(threadCodePage));
    fprintf(file, "codepages %u %s\n", GetACP(), threadCodePage);
    fprintf(file, "clicks %d\n", g_clicksPosted);

    HMENU menu = GetSystemMenu(hwnd, FALSE);
    int count = menu ? GetMenuItemCount(menu) : 0;
    for (int i = 0; i < count; i++) {
        wchar_t text[256] = {};
        MENUITEMINFOW item = {};
        item.cbSize = sizeof(item);
        item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
        item.dwTypeData = text;
        item.cch = 256;
        GetMenuItemInfoW(menu, i, TRUE, &item);
        char utf8[1024] = {};
        WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof(utf8), nullptr, nullptr);
        fprintf(file, "menu %u %u %s\n", item.fType, item.wID, utf8);
    }
    fclose(file);
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK
    WindowProbeHook(int code, WPARAM wParam, LPARAM lParam) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && call->message == RegisterWindowMessageA(kProbeMessage)) {
        if (call->wParam == kProbeSetCrossCursor)
            SetCursor(LoadCursor(nullptr, IDC_CROSS));
        if (call->wParam == kProbeClickAsPhotoShows)
            g_clickArmed = true;
        WriteProbe(call->hwnd);
    } else if (code == HC_ACTION && g_clickArmed && call->message == STM_GETIMAGE &&
               GetDlgCtrlID(call->hwnd) == kPhotoId) {
        g_clickArmed = false;
        HWND button = GetDlgItem(GetParent(call->hwnd), kReadButtonId);
        const LPARAM at = MAKELPARAM(5, 5);
        PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageA(button, WM_LBUTTONUP, 0, at);
        g_clicksPosted++;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
