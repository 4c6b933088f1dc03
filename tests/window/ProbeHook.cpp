// The hook procedure that runs inside the program under test.

#include "tests/window/SystemMenuHook.h"

#include <windows.h>

#include <cstdio>

namespace {

void WriteSystemMenu(HWND hwnd) {
    FILE* file = fopen(kSystemMenuProbeFile, "wb");
    if (!file)
        return;
    HMENU menu = GetSystemMenu(hwnd, FALSE);
    int count = menu ? GetMenuItemCount(menu) : 0;
    for (int i = 0; i < count; i++) {
        char text[256] = {};
        MENUITEMINFOA item = {};
        item.cbSize = sizeof(item);
        item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
        item.dwTypeData = text;
        item.cch = sizeof(text);
        GetMenuItemInfoA(menu, i, TRUE, &item);
        fprintf(file, "%u %u %s\n", item.fType, item.wID, text);
    }
    fclose(file);
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK
    SystemMenuHook(int code, WPARAM wParam, LPARAM lParam) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && call->message == RegisterWindowMessageA(kSystemMenuProbeMessage))
        WriteSystemMenu(call->hwnd);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
