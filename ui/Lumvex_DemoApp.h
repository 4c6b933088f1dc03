#pragma once
// The application object: starts the toolkit and runs the main dialog.

#include "toolkit/CWinApp.h"

class CLumvex_DemoApp : public CWinApp {
  public:
    CLumvex_DemoApp();

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CLumvex_DemoApp theApp;
