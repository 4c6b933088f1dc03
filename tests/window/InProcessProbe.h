#pragma once
// The live system menu of another process's window, read through the hook in
// system_menu_hook.dll.

#include <windows.h>

#include <string>
#include <vector>

struct MenuItemView {
    UINT type;
    UINT id;
    std::string text;
};

class SystemMenuProbe {
  public:
    // `hookDll` is the hook library's path; `folder` the program's working directory.
    SystemMenuProbe(const std::string& hookDll, const std::string& folder);
    ~SystemMenuProbe();
    SystemMenuProbe(const SystemMenuProbe&) = delete;
    SystemMenuProbe& operator=(const SystemMenuProbe&) = delete;

    // The items of `window`'s system menu; empty when the hook did not run.
    std::vector<MenuItemView> Read(HWND window);

  private:
    HMODULE library_ = nullptr;
    HHOOK hook_ = nullptr;
    std::string file_;
};
