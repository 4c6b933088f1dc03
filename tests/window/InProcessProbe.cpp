#include "tests/window/SystemMenuProbe.h"

#include "tests/window/SystemMenuHook.h"

#include <cstdio>
#include <cstdlib>

SystemMenuProbe::SystemMenuProbe(const std::string& hookDll, const std::string& folder)
    : file_(folder + "\\" + kSystemMenuProbeFile) {
    library_ = LoadLibraryA(hookDll.c_str());
}

SystemMenuProbe::~SystemMenuProbe() {
    if (hook_)
        UnhookWindowsHookEx(hook_);
    if (library_)
        FreeLibrary(library_);
}

std::vector<MenuItemView> SystemMenuProbe::Read(HWND window) {
    std::vector<MenuItemView> items;
    if (!library_)
        return items;
    if (!hook_) {
        auto proc = reinterpret_cast<HOOKPROC>(
            reinterpret_cast<void*>(GetProcAddress(library_, kSystemMenuHookProc)));
        hook_ = SetWindowsHookExA(WH_CALLWNDPROC, proc, library_,
                                  GetWindowThreadProcessId(window, nullptr));
        if (!hook_)
            return items;
    }
    DeleteFileA(file_.c_str());
    DWORD_PTR result = 0;
    SendMessageTimeoutA(window, RegisterWindowMessageA(kSystemMenuProbeMessage), 0, 0, SMTO_NORMAL,
                        30000, &result);

    FILE* file = fopen(file_.c_str(), "rb");
    if (!file)
        return items;
    char line[512];
    while (fgets(line, sizeof(line), file)) {
        char* rest = line;
        MenuItemView item;
        item.type = static_cast<UINT>(strtoul(rest, &rest, 10));
        item.id = static_cast<UINT>(strtoul(rest, &rest, 10));
        std::string text = *rest == ' ' ? rest + 1 : rest;
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        item.text = text;
        items.push_back(item);
    }
    fclose(file);
    return items;
}
