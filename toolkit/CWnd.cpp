/*
 * Turns window messages into calls of mapped handlers and passes icons, texts and message boxes to
 * the system. OnWndMsg sends commands through OnCmdMsg and other messages through a map entry,
 * whose signature decides how the parameters are cast. A handler that calls Default() sets a flag
 * belonging to that one OnWndMsg call, which then returns FALSE.
 */
#include "toolkit/CWnd.h"

#include "toolkit/CWinApp.h"
#include "toolkit/GbkText.h"

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

void CWnd::SetDlgItemText(int id, const char* text) const {
    ::SetDlgItemTextW(m_hWnd, id, WideFromGbk(text).c_str());
}

int CWnd::MessageBox(const char* text, const char* caption, UINT type) const {
    // Held in a local because title points into it until MessageBoxW returns.
    WideText given = caption ? WideFromGbk(caption) : WideText();
    const wchar_t* title = caption ? given.c_str() : AfxGetApp()->AppName();
    return ::MessageBoxW(m_hWnd, WideFromGbk(text).c_str(), title, type);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 0;
    if (message == WM_COMMAND) {
        // Commands the window does not handle go to the application, as F1's
        // help command does.
        UINT id = LOWORD(wParam);
        UINT code = HIWORD(wParam);
        if (OnCmdMsg(id, code))
            return TRUE;
        CWinApp* app = AfxGetApp();
        // Only code 0, as menu items and button clicks send, reaches the application; a
        // notification such as EN_CHANGE (0x0300) stays unhandled here.
        return app && code == 0 && app->OnCmdMsg(id, code);
    }

    const AFX_MSGMAP_ENTRY* entry = FindEntry(message, 0, 0);
    if (!entry)
        return FALSE;
    bool defaultRequested = false;
    // Restores the outer message's request however the handler ends.
    struct Scope {
        bool*& current;
        bool* outer;
        ~Scope() { current = outer; }
    } scope{m_defaultRequested, m_defaultRequested};
    m_defaultRequested = &defaultRequested;
    switch (entry->sig) {
    case AfxSig::Void:
        (this->*entry->pfn.pfnVoid)();
        break;
    case AfxSig::SysCommand:
        (this->*entry->pfn.pfnSysCommand)(static_cast<UINT>(wParam), lParam);
        break;
    case AfxSig::EndSession:
        (this->*entry->pfn.pfnEndSession)(static_cast<BOOL>(wParam));
        break;
    case AfxSig::QueryIcon:
        *result = reinterpret_cast<LRESULT>((this->*entry->pfn.pfnQueryIcon)());
        break;
    case AfxSig::End:
        break;
    }
    return !defaultRequested;
}

void CWnd::Default() {
    // Null again once the outermost mapped handler has returned, so a call made then does nothing.
    if (m_defaultRequested)
        *m_defaultRequested = true;
}

void CWnd::OnSysCommand(UINT, LPARAM) {
    Default();
}

void CWnd::OnPaint() {
    Default();
}

void CWnd::OnEndSession(BOOL) {
    Default();
}
