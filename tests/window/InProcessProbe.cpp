#include "tests/window/InProcessProbe.h"

#include "tests/common/TestText.h"
#include "tests/window/ProbeHook.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

InProcessProbe::InProcessProbe(const std::string& hookDll, const std::string& folder)
    : file_(folder + "\\" + kProbeFile) {
    library_ = LoadLibraryA(hookDll.c_str());
}

InProcessProbe::~InProcessProbe() {
    if (hook_)
        UnhookWindowsHookEx(hook_);
    if (library_)
        FreeLibrary(library_);
}

ProbeReport InProcessProbe::Read(HWND window) {
    return Probe(window, 0);
}

ProbeReport InProcessProbe::SetCrossCursorAndRead(HWND window) {
    return Probe(window, kProbeSetCrossCursor);
}

ProbeReport InProcessProbe::ClickAsPhotoShows(HWND window) {
    return Probe(window, kProbeClickAsPhotoShows);
}

ProbeReport InProcessProbe::Probe(HWND window, WPARAM request) {
    ProbeReport report;
    if (!library_)
        return report;
    if (!hook_) {
        auto proc = reinterpret_cast<HOOKPROC>(
            reinterpret_cast<void*>(GetProcAddress(library_, kProbeHookProc)));
        hook_ = SetWindowsHookExA(WH_CALLWNDPROC, proc, library_,
                                  GetWindowThreadProcessId(window, nullptr));
        if (!hook_)
            return report;
    }
    DeleteFileA(file_.c_str());
    DWORD_PTR result = 0;
    SendMessageTimeoutA(window, RegisterWindowMessageA(kProbeMessage), request, 0, SMTO_NORMAL,
                        30000, &result);

    FILE* file = fopen(file_.c_str(), "rb");
    if (!file)
        return report;
    char line[512];
    while (fgets(line, sizeof(line), file)) {
        char* rest = line;
        if (strncmp(line, "icons ", 6) == 0) {
            report.read = true;
            rest += 6;
            report.bigIcon = strtoull(rest, &rest, 10);
            report.smallIcon = strtoull(rest, &rest, 10);
            report.dragIcon = strtoull(rest, &rest, 10);
        } else if (strncmp(line, "codepages ", 10) == 0) {
            rest += 10;
            report.ansiCodePage = static_cast<unsigned>(strtoul(rest, &rest, 10));
            report.threadCodePage = static_cast<unsigned>(strtoul(rest, &rest, 10));
        } else if (strncmp(line, "clicks ", 7) == 0) {
            report.clicksPosted = atoi(line + 7);
        } else if (strncmp(line, "cursor ", 7) == 0) {
            report.cursor = line + 7;
            if (!report.cursor.empty() && report.cursor.back() == '\n')
                report.cursor.pop_back();
        } else if (strncmp(line, "menu ", 5) == 0) {
            rest += 5;
            MenuItemView item;
            item.type = static_cast<UINT>(strtoul(rest, &rest, 10));
            item.id = static_cast<UINT>(strtoul(rest, &rest, 10));
            std::string text = *rest == ' ' ? rest + 1 : rest;
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            item.text = WideFrom(CP_UTF8, text);
            report.systemMenu.push_back(item);
        }
    }
    fclose(file);
    return report;
}
