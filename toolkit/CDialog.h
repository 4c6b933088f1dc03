#pragma once
// A modal dialog from a dialog template resource.

#include "toolkit/CWnd.h"

class CDialog : public CWnd {
  public:
    // `parent` null: owned by the application's main window, if there is one.
    CDialog(UINT templateId, CWnd* parent = nullptr);

    // Runs the dialog until it ends; its result, or -1 when it could not be created.
    virtual INT_PTR DoModal();

    // True gives the focus to the first tab stop.
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }

    void EndDialog(int result) { ::EndDialog(m_hWnd, result); }

  protected:
    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

    DECLARE_MESSAGE_MAP()

  private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void CenterOnOpen();
    void FocusFirstTabStop();
};
