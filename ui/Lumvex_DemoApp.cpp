#include "ui/Lumvex_DemoApp.h"

#include "reader/DllSearch.h"
#include "reader/ReaderContract.h"
#include "toolkit/CShellManager.h"
#include "ui/Lumvex_DemoDlg.h"
#include "ui/PhotoFile.h"

#include <commctrl.h>

BEGIN_MESSAGE_MAP(CLumvex_DemoApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CLumvex_DemoApp::CLumvex_DemoApp() {
    // The global object is made before WinMain and before any code of ours
    // can load a DLL. Should the system refuse, the library's own load still
    // names where its imports may come from.
    RestrictDllSearch();
    m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
}

CLumvex_DemoApp theApp;

BOOL CLumvex_DemoApp::InitInstance() {
    INITCOMMONCONTROLSEX controls;
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);

    CWinApp::InitInstance();

    EnableControlContainer();

    CShellManager* shellManager = new CShellManager;

    SetRegistryKey("应用程序向导生成的本地应用程序");

    CLumvex_DemoDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();

    // The last holder's photo goes with the program, however the dialog
    // ended: the picture showed a bitmap in memory, not the file. What
    // cannot be deleted stays, as before a read, and nobody is told.
    PhotoFile(kPhotoFileName).Delete();

    delete shellManager;

    // The dialog has closed: end the program rather than run a message loop.
    return FALSE;
}
