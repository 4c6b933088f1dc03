#pragma once
// What a window of another process shows only to its own process: its system
// menu, its icons and its thread's cursor, read through the hook in
// window_probe_hook.dll; and a press the hook makes inside it.

#include <windows.h>

#include <string>
#include <vector>

struct MenuItemView {
    UINT type;
    UINT id;
    std::wstring text;
};

struct ProbeReport {
    bool read = false; // false when the hook did not run
    unsigned long long bigIcon = 0;
    unsigned long long smallIcon = 0;
    unsigned long long dragIcon = 0;
    // The system's ANSI code page and that of the program's window thread.
    unsigned ansiCodePage = 0;
    unsigned threadCodePage = 0;
    std::string cursor; // wait, arrow, cross, none or other
    std::vector<MenuItemView> systemMenu;
    int clicksPosted = 0; // by ClickAsPhotoShows
};

class InProcessProbe {
  public:
    // `hookDll` is the hook library's path; `folder` the program's working directory.
    InProcessProbe(const std::string& hookDll, const std::string& folder);
    ~InProcessProbe();
    InProcessProbe(const InProcessProbe&) = delete;
    InProcessProbe& operator=(const InProcessProbe&) = delete;

    ProbeReport Read(HWND window);
    // Sets the window thread's cursor to the cross first, then reads.
    ProbeReport SetCrossCursorAndRead(HWND window);
    // Has the hook click the read button as the photo control is next asked
    // for its bitmap, the last step before a read's outcome shows; then reads.
    ProbeReport ClickAsPhotoShows(HWND window);

  private:
    ProbeReport Probe(HWND window, WPARAM request);

    HMODULE library_ = nullptr;
    HHOOK hook_ = nullptr;
    std::string file_;
};
