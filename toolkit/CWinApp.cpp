#include "toolkit/CWinApp.h"

#include "toolkit/GbkText.h"

namespace {

CWinApp* g_app;

} // namespace

CWinApp* AfxGetApp() {
    return g_app;
}

CWinApp::CWinApp(const char* appName) {
    if (appName)
        m_appName = WideFromGbk(appName);
    g_app = this;
}

CWinApp::~CWinApp() {
    if (g_app == this)
        g_app = nullptr;
}

void CWinApp::SetCurrentHandles(HINSTANCE instance) {
    m_hInstance = instance;
    if (!m_appName.empty())
        return;
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    m_appName = AppNameFromPath(path);
}

BOOL CWinApp::InitInstance() {
    if (m_dwRestartManagerSupportFlags & AFX_RESTART_MANAGER_SUPPORT_RESTART) {
        RegisterApplicationRestart(RestartArguments(GetCommandLineW()).c_str(), 0);
    }
    return TRUE;
}

// Our dialogs host no ActiveX controls, so there is no container to set up.
void CWinApp::EnableControlContainer() {}

// Only remembered: nothing is read from or written under the key.
void CWinApp::SetRegistryKey(const char* key) {
    m_pszRegistryKey = key;
}

// No help file ships with the program; F1 is accepted and ignored.
void CWinApp::OnHelp() {}

std::wstring AppNameFromPath(const wchar_t* path) {
    std::wstring name = path;
    size_t folder = name.find_last_of(L"\\/:");
    if (folder != std::wstring::npos)
        name.erase(0, folder + 1);
    size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos)
        name.erase(dot);
    return name;
}
// The program name follows its own quoting rule: a leading quote runs to the
// next quote, otherwise it ends at the first blank.
const wchar_t* CommandLineArguments(const wchar_t* commandLine) {
    const wchar_t* p = commandLine;
    if (*p == L'"') {
        p++;
        while (*p && *p != L'"')
            p++;
        if (*p)
            p++;
    } else {
        while (*p && *p != L' ' && *p != L'\t')
            p++;
    }
    while (*p == L' ' || *p == L'\t')
        p++;
    return p;
}

// A restarted instance was started with the arguments we registered, which
// end in the marker: those are registered again as they are, so restarts do
// not lengthen them.
std::wstring RestartArguments(const wchar_t* commandLine) {
    std::wstring arguments = CommandLineArguments(commandLine);
    const size_t markerLength = wcslen(kRestartMarker);
    if (arguments.size() >= markerLength &&
        arguments.compare(arguments.size() - markerLength, markerLength, kRestartMarker) == 0) {
        size_t before = arguments.size() - markerLength;
        if (before == 0 || arguments[before - 1] == L' ' || arguments[before - 1] == L'\t')
            return arguments;
    }
    if (!arguments.empty())
        arguments += L' ';
    return arguments + kRestartMarker;
}
