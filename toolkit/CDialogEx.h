#pragma once
// The dialog base the application's dialogs derive from. Its extra looks
// (background colours and images) are not used by this program.

#include "toolkit/CDialog.h"

class CDialogEx : public CDialog {
  public:
    CDialogEx(UINT templateId, CWnd* parent = nullptr) : CDialog(templateId, parent) {}
};
