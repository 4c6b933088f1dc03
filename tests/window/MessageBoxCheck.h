#pragma once
// Checks on the program's message boxes: every failure it reports comes in a
// box with its text, one OK button and no icon.

#include <windows.h>

#include <string>

#include "tests/window/LiveWindow.h"

// Shows a box of `type` with no owner and no caption in this process and
// reads it: the platform's own box to compare the program's with.
MessageBoxView InspectOwnMessageBox(UINT type);

// `text` in GBK, as the program holds it; `caption` as the box shows it.
void ExpectMessageBox(HWND box, const std::string& text, HWND owner, const std::wstring& caption);
