#pragma once
// The About box, opened from the main dialog's system menu.

#include "toolkit/CDialogEx.h"
#include "ui/res/resource.h"

class CAboutDlg : public CDialogEx {
  public:
    enum { IDD = IDD_ABOUT_DIALOG };

    CAboutDlg();
};
