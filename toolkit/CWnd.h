#pragma once
// A window seen through its handle, with the message map dispatch that the
// dialogs build on.

#include "toolkit/CCmdTarget.h"

class CWnd : public CCmdTarget {
  public:
    HWND m_hWnd = nullptr;

    HMENU GetSystemMenu(BOOL revert) const { return ::GetSystemMenu(m_hWnd, revert); }
    HICON SetIcon(HICON icon, BOOL bigIcon);
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
    void GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessageA(m_hWnd, message, wParam, lParam);
    }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    BOOL RedrawWindow(const RECT* update, HRGN region, UINT flags) const {
        return ::RedrawWindow(m_hWnd, update, region, flags);
    }

    // The text is GBK; the control gets it as UTF-16.
    void SetDlgItemText(int id, const char* text) const;

    // A message box owned by this window, captioned with the application's
    // name unless a caption is given. The texts are GBK.
    int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK) const;

  protected:
    // Runs this window's handler for the message. False leaves the message
    // to the default processing, as does a handler that calls Default().
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    // Asks for the default processing of the message being handled; it runs
    // once the handler has returned.
    void Default();

    afx_msg void OnSysCommand(UINT id, LPARAM lParam);
    afx_msg void OnPaint();
    // `ending`: the session ends, and with it this process, soon after the
    // handler returns; false when the end was called off.
    afx_msg void OnEndSession(BOOL ending);

  private:
    // The request of the message being handled. Each message has its own: a
    // message handled inside another's handler (a paint during a nested
    // modal loop) must not answer for the outer one.
    bool* m_defaultRequested = nullptr;
};
