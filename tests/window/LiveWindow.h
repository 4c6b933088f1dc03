#pragma once
// Reading the windows of another process: texts as the characters they show
// (UTF-16, whatever the system's code page), classes, and the dialogs the
// process shows.

#include "tests/common/TestText.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// The text through WM_GETTEXT, which the system carries across processes.
// GetWindowTextW would give an edit's caption, not what the edit holds.
std::wstring WindowText(HWND hwnd);

std::string ClassOf(HWND hwnd);

// Expected texts are written as GBK bytes and compared through FromGbk
// (tests/common/TestText.h) with what a window shows; Utf8 makes a failure
// message readable on the console.

// Top-level dialog windows (#32770) of a process, `except` left out. A box
// exists hidden for a moment before it shows.
std::vector<HWND> ProcessDialogs(DWORD processId, HWND except, bool visibleOnly = true);

// The child windows of `parent` in creation order (the template's order).
std::vector<HWND> Children(HWND parent);

// Polls `done` until it holds or `timeoutMs` has passed; true when it held.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs = 20000);

// What a message box shows.
struct MessageBoxView {
    HWND owner = nullptr;
    std::wstring caption;
    std::wstring text;
    int buttons = 0;
    HWND okButton = nullptr;
    // A static with an icon in it. The platform may keep an empty icon static
    // in a box without icon, so the handle it shows is what counts.
    bool icon = false;
};
MessageBoxView InspectMessageBox(HWND box);
