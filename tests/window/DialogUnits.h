#pragma once
// Dialog units to pixels as the platform maps them for the program's dialog
// font. MapDialogRect only works on a dialog of the calling process, so a
// hidden reference dialog with the same font is made here.

#include <windows.h>

class DialogUnits {
  public:
    DialogUnits();
    ~DialogUnits();
    DialogUnits(const DialogUnits&) = delete;
    DialogUnits& operator=(const DialogUnits&) = delete;

    bool Valid() const { return reference_ != nullptr; }
    RECT ToPixels(int x, int y, int width, int height) const;

  private:
    HWND reference_ = nullptr;
};
