#include "toolkit/CDialog.h"

#include "toolkit/CWinApp.h"

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

INT_PTR CDialog::DoModal() {
    CWnd* owner = m_pParentWnd;
    if (!owner) {
        CWinApp* app = AfxGetApp();
        owner = app ? app->m_pMainWnd : nullptr;
    }
    HWND ownerWindow = owner && owner != this ? owner->m_hWnd : nullptr;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    INT_PTR result = DialogBoxParamW(instance, MAKEINTRESOURCEW(m_nIDTemplate), ownerWindow,
                                     DialogProc, reinterpret_cast<LPARAM>(this));
    m_hWnd = nullptr;
    return result;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CDialog* dialog;
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<CDialog*>(lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        dialog->m_hWnd = hwnd;
    } else {
        dialog = reinterpret_cast<CDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    // Messages before WM_INITDIALOG have no object to go to.
    if (!dialog)
        return FALSE;
#if __cpp_exceptions
    // An exception must not unwind through the system's code.
    try {
        return dialog->HandleMessage(message, wParam, lParam);
    } catch (...) {
        return FALSE;
    }
#else
    // Built without exceptions, as for the program: nothing can be thrown.
    return dialog->HandleMessage(message, wParam, lParam);
#endif
}

INT_PTR CDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        CenterOnOpen();
        // True asks for the focus on the first tab stop, which we give
        // ourselves; false means the dialog has set it.
        if (OnInitDialog())
            FocusFirstTabStop();
        return FALSE;
    }
    if (message == WM_HELP) {
        // F1 becomes the help command, which the application handles.
        SendMessage(WM_COMMAND, ID_HELP);
        return TRUE;
    }

    LRESULT result;
    if (!OnWndMsg(message, wParam, lParam, &result))
        return FALSE;
    switch (message) {
    // These return their result directly; the others through DWLP_MSGRESULT.
    case WM_QUERYDRAGICON:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
        return static_cast<INT_PTR>(result);
    default:
        SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
}

// The templates place the dialogs at 0, 0: a dialog opens centred over its
// owner, or on the work area when it has none or the owner cannot be seen
// (hidden, or minimised and so far off the screen), and it is kept inside
// the work area. A dialog larger than the work area keeps its top left corner
// inside.
void CDialog::CenterOnOpen() {
    HWND owner = GetWindow(m_hWnd, GW_OWNER);
    RECT work;
    if (owner) {
        MONITORINFO monitor = {};
        monitor.cbSize = sizeof(monitor);
        GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY), &monitor);
        work = monitor.rcWork;
    } else {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    }
    RECT area = work;
    if (owner && IsWindowVisible(owner) && !::IsIconic(owner))
        ::GetWindowRect(owner, &area);

    RECT rect;
    GetWindowRect(&rect);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    int x = area.left + (area.right - area.left - width) / 2;
    int y = area.top + (area.bottom - area.top - height) / 2;
    if (x > work.right - width)
        x = work.right - width;
    if (x < work.left)
        x = work.left;
    if (y > work.bottom - height)
        y = work.bottom - height;
    if (y < work.top)
        y = work.top;
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Through WM_NEXTDLGCTL, as a Tab press does, so that a push button taking
// the focus becomes the default one and Enter presses it. Windows' dialog
// manager does that for the focus it gives as the dialog opens; Wine's does
// not, and there Enter would end the dialog instead.
void CDialog::FocusFirstTabStop() {
    HWND first = GetNextDlgTabItem(m_hWnd, nullptr, FALSE);
    if (first)
        SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first), TRUE);
}
