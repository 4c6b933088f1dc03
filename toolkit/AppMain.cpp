// The program's entry point: runs the global application object's
// InitInstance. A dialog-based program does all its work in there and
// returns false, so there is no message loop to run afterwards.

#include "toolkit/CWinApp.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    CWinApp* app = AfxGetApp();
    if (!app)
        return 1;
    app->SetCurrentHandles(instance);
    app->InitInstance();
    return 0;
}
