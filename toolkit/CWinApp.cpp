#include "toolkit/CWinApp.h"

#include <cwchar>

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
    if (m_appName.size() > 0)
        return;
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    m_appName = AppNameFromPath(path);
}

BOOL CWinApp::InitInstance() {
    if (m_dwRestartManagerSupportFlags & AFX_RESTART_MANAGER_SUPPORT_RESTART)
        RegisterApplicationRestart(RestartArguments(GetCommandLineW()).c_str(), 0);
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

WideText AppNameFromPath(const wchar_t* path) {
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p; p++) {
        if (*p == L'\\' || *p == L'/' || *p == L':')
            name = p + 1;
    }
    const wchar_t* dot = wcsrchr(name, L'.');
    return WideText(name, dot ? static_cast<size_t>(dot - name) : wcslen(name));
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
WideText RestartArguments(const wchar_t* commandLine) {
    const wchar_t* arguments = CommandLineArguments(commandLine);
    const size_t length = wcslen(arguments);
    const size_t markerLength = wcslen(kRestartMarker);
    if (length >= markerLength && wcscmp(arguments + length - markerLength, kRestartMarker) == 0) {
        size_t before = length - markerLength;
        if (before == 0 || arguments[before - 1] == L' ' || arguments[before - 1] == L'\t')
            return WideText(arguments, length);
    }
    const size_t gap = length > 0 ? 1 : 0;
    WideText registered(length + gap + markerLength);
    if (!registered.data())
        return registered;
    wmemcpy(registered.data(), arguments, length);
    if (gap)
        registered.data()[length] = L' ';
    wmemcpy(registered.data() + length + gap, kRestartMarker, markerLength);
    return registered;
}
