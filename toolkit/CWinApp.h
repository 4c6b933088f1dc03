#pragma once
// The application object: one global instance, whose InitInstance the
// toolkit's WinMain runs. The program ends when InitInstance returns.

#include "toolkit/CCmdTarget.h"
#include "toolkit/GbkText.h"

class CWnd;

// Help command raised by F1.
constexpr UINT ID_HELP = 57670;

// m_dwRestartManagerSupportFlags: register for restart after a crash or an
// update, without recovery or autosave.
constexpr DWORD AFX_RESTART_MANAGER_SUPPORT_RESTART = 0x01;

// Marker argument a restarted instance is started with.
constexpr wchar_t kRestartMarker[] = L"/RestartByRestartManager";

class CWinApp : public CCmdTarget {
  public:
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();

    // Captions the message boxes the program's windows own: the name given
    // to the constructor (GBK), else the executable's file name. Kept in
    // UTF-16, so that no character of the file name is lost to a code page.
    const wchar_t* AppName() const { return m_appName.c_str(); }

    HINSTANCE m_hInstance = nullptr;
    CWnd* m_pMainWnd = nullptr;
    DWORD m_dwRestartManagerSupportFlags = 0;

    // Called by WinMain before InitInstance.
    void SetCurrentHandles(HINSTANCE instance);

    void EnableControlContainer();
    void SetRegistryKey(const char* key);

    afx_msg void OnHelp();

  protected:
    const char* m_pszRegistryKey = nullptr;

  private:
    WideText m_appName;
};

CWinApp* AfxGetApp();

// The executable's file name without folder and extension.
WideText AppNameFromPath(const wchar_t* path);

// The arguments of a command line, without the program name that starts it.
const wchar_t* CommandLineArguments(const wchar_t* commandLine);

// What to register for a restart: the instance's original arguments followed
// by the restart marker once.
WideText RestartArguments(const wchar_t* commandLine);
