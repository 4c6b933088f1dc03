#include "toolkit/CDialogEx.h"
#include "toolkit/CWinApp.h"

#include "ToolkitTestIds.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace {

// What DoModal returns when a dialog had to be ended by the guard timer: a
// message that should have ended it went nowhere.
const INT_PTR kTimedOut = 0x7E57;

class CTestApp : public CWinApp {
  public:
    int helpCommands = 0;

  protected:
    afx_msg void OnHelpCommand() { helpCommands++; }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
ON_COMMAND(ID_HELP, &CTestApp::OnHelpCommand)
END_MESSAGE_MAP()

CTestApp testApp;

// A dialog that runs a test's steps once it has opened and records what
// reached its handlers.
class CProbeDlg : public CDialogEx {
  public:
    explicit CProbeDlg(CWnd* parent = nullptr) : CDialogEx(IDD_PROBE, parent) {}

    std::function<void(CProbeDlg&)> onOpen;
    bool throwOnClick = false;
    int clicks = 0;
    std::vector<UINT> sysCommands;
    // Handled without the default processing, after a nested paint that asks
    // for its own.
    UINT sysCommandHandledAfterPaint = 0;
    int paints = 0;
    // Ids of the control with the focus, and the button's kind, at the click
    // and at the OK command.
    int focusAtClick = 0;
    LONG buttonTypeAtClick = -1;
    int focusAtOk = 0;
    LONG buttonTypeAtOk = -1;
    RECT openRect = {};
    HWND owner = nullptr;

  protected:
    BOOL OnInitDialog() override {
        CDialogEx::OnInitDialog();
        GetWindowRect(&openRect);
        owner = GetWindow(m_hWnd, GW_OWNER);
        SetTimer(m_hWnd, 1, 10000, Guard);
        if (onOpen)
            onOpen(*this);
        return TRUE;
    }

    void OnOK() override {
        focusAtOk = GetDlgCtrlID(GetFocus());
        buttonTypeAtOk = ButtonType();
        CDialogEx::OnOK();
    }

    afx_msg void OnButton() {
        clicks++;
        focusAtClick = GetDlgCtrlID(GetFocus());
        buttonTypeAtClick = ButtonType();
        if (throwOnClick)
            throw std::runtime_error("handler failed");
    }
    afx_msg void OnSysCommand(UINT id, LPARAM lParam) {
        sysCommands.push_back(id);
        if (id == sysCommandHandledAfterPaint) {
            SendMessage(WM_PAINT);
            return;
        }
        CDialogEx::OnSysCommand(id, lParam);
    }
    afx_msg void OnPaint() {
        paints++;
        CDialogEx::OnPaint();
    }
    afx_msg HCURSOR OnQueryDragIcon() { return LoadCursorA(nullptr, IDC_HAND); }

    DECLARE_MESSAGE_MAP()

  private:
    LONG ButtonType() const {
        return GetWindowLongW(GetDlgItem(IDC_PROBE_BUTTON), GWL_STYLE) & BS_TYPEMASK;
    }

    static void CALLBACK Guard(HWND hwnd, UINT, UINT_PTR, DWORD) { ::EndDialog(hwnd, kTimedOut); }
};

BEGIN_MESSAGE_MAP(CProbeDlg, CDialogEx)
ON_BN_CLICKED(IDC_PROBE_BUTTON, &CProbeDlg::OnButton)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()

void Post(CProbeDlg& dlg, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    PostMessageW(dlg.m_hWnd, message, wParam, lParam);
}

// A key press as the keyboard would queue it for `target`.
void PostKey(HWND target, WPARAM key) {
    UINT scan = MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
    PostMessageW(target, WM_KEYDOWN, key, 1 | (scan << 16));
    PostMessageW(target, WM_KEYUP, key, 1 | (scan << 16) | 0xC0000000);
}

struct EndCase {
    const char* what;
    std::function<void(CProbeDlg&)> steps;
    INT_PTR result;
};

TEST(CDialog, EndsWithTheResultOfTheStandardCommands) {
    const EndCase cases[] = {
        {"OK command", [](CProbeDlg& d) { Post(d, WM_COMMAND, IDOK); }, IDOK},
        {"Cancel command", [](CProbeDlg& d) { Post(d, WM_COMMAND, IDCANCEL); }, IDCANCEL},
        {"close box", [](CProbeDlg& d) { Post(d, WM_CLOSE); }, IDCANCEL},
        // Handled by our OnSysCommand, then left to the default processing.
        {"system menu Close", [](CProbeDlg& d) { Post(d, WM_SYSCOMMAND, SC_CLOSE); }, IDCANCEL},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        CProbeDlg dlg;
        dlg.onOpen = c.steps;
        EXPECT_EQ(c.result, dlg.DoModal());
        EXPECT_EQ(nullptr, dlg.m_hWnd) << "the object still names the destroyed window";
    }
}

TEST(CDialog, RunsTheMappedHandlersWithTheirArguments) {
    CProbeDlg dlg;
    HCURSOR dragIcon = nullptr;
    dlg.onOpen = [&](CProbeDlg& d) {
        // Returned directly by the dialog procedure, not through DWLP_MSGRESULT.
        dragIcon = reinterpret_cast<HCURSOR>(d.SendMessage(WM_QUERYDRAGICON));
        SendMessageW(d.GetDlgItem(IDC_PROBE_BUTTON), BM_CLICK, 0, 0);
        Post(d, WM_SYSCOMMAND, 0x0013);
        Post(d, WM_COMMAND, IDOK);
    };
    ASSERT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ(LoadCursorA(nullptr, IDC_HAND), dragIcon);
    EXPECT_EQ(1, dlg.clicks);
    ASSERT_EQ(1u, dlg.sysCommands.size());
    EXPECT_EQ(0x0013u, dlg.sysCommands[0]) << "the command id must arrive unmasked";
}

// A paint handled inside the system command's handler asks for its own
// default processing; the system command, handled, must not get it too, or
// SC_CLOSE would close the dialog.
TEST(CDialog, AsksForTheDefaultProcessingOfEachMessageOnItsOwn) {
    CProbeDlg dlg;
    dlg.sysCommandHandledAfterPaint = SC_CLOSE;
    dlg.onOpen = [](CProbeDlg& d) {
        d.SendMessage(WM_SYSCOMMAND, SC_CLOSE);
        Post(d, WM_COMMAND, IDOK);
    };
    EXPECT_EQ(IDOK, dlg.DoModal()) << "the handled SC_CLOSE was left to the default processing";
    EXPECT_EQ(1, dlg.paints);
}

// The first tab stop, a plain push button, gets the focus as the dialog
// opens and becomes the default button: Enter presses it. Tab moves on to a
// single-line edit, where Enter is the OK command.
TEST(CDialog, EnterPressesTheFocusedButtonAndEndsTheDialogFromAnEdit) {
    CProbeDlg dlg;
    dlg.onOpen = [](CProbeDlg& d) {
        // Handled once the dialog runs its loop, after the focus is set.
        PostKey(d.GetDlgItem(IDC_PROBE_BUTTON), VK_RETURN);
        PostKey(d.GetDlgItem(IDC_PROBE_BUTTON), VK_TAB);
        PostKey(d.GetDlgItem(IDC_PROBE_EDIT), VK_RETURN);
    };
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ(1, dlg.clicks) << "Enter on the focused button did not press it";
    EXPECT_EQ(IDC_PROBE_BUTTON, dlg.focusAtClick) << "id of the control with the focus";
    EXPECT_EQ(BS_DEFPUSHBUTTON, dlg.buttonTypeAtClick) << "the focused button is not the default";
    EXPECT_EQ(IDC_PROBE_EDIT, dlg.focusAtOk) << "id of the control with the focus";
    EXPECT_EQ(BS_PUSHBUTTON, dlg.buttonTypeAtOk) << "the button stayed the default";
}

// A command the dialog does not handle goes on to the application: F1's
// help request lands in the application's help handler.
TEST(CDialog, PassesTheHelpRequestToTheApplication) {
    testApp.helpCommands = 0;
    CProbeDlg dlg;
    dlg.onOpen = [](CProbeDlg& d) {
        HELPINFO help = {
            sizeof(help), HELPINFO_WINDOW, IDC_PROBE_BUTTON, d.GetDlgItem(IDC_PROBE_BUTTON), 0,
            {0, 0}};
        d.SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
        Post(d, WM_COMMAND, IDOK);
    };
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ(1, testApp.helpCommands);
}

// An exception unwinding through the system's dispatch code would end the
// process; the dialog has to stay usable instead.
TEST(CDialog, KeepsAnExceptionFromAHandlerInside) {
    CProbeDlg dlg;
    dlg.throwOnClick = true;
    dlg.onOpen = [](CProbeDlg& d) {
        SendMessageW(d.GetDlgItem(IDC_PROBE_BUTTON), BM_CLICK, 0, 0);
        Post(d, WM_COMMAND, IDOK);
    };
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ(1, dlg.clicks);
}

LONG CentreX(const RECT& r) {
    return (r.left + r.right) / 2;
}
LONG CentreY(const RECT& r) {
    return (r.top + r.bottom) / 2;
}

TEST(CDialog, OpensCentredOnTheWorkAreaWithoutAnOwner) {
    CProbeDlg dlg;
    dlg.onOpen = [](CProbeDlg& d) { Post(d, WM_COMMAND, IDOK); };
    ASSERT_EQ(IDOK, dlg.DoModal());
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(nullptr, dlg.owner);
    EXPECT_NEAR(CentreX(work), CentreX(dlg.openRect), 1)
        << "dialog left " << dlg.openRect.left << ", work area " << work.left << ".." << work.right;
    EXPECT_NEAR(CentreY(work), CentreY(dlg.openRect), 1)
        << "dialog top " << dlg.openRect.top << ", work area " << work.top << ".." << work.bottom;
}

class OwnerWindow {
  public:
    explicit OwnerWindow(int x = 40, int y = 60, DWORD visible = WS_VISIBLE) {
        m_wnd.m_hWnd = CreateWindowExW(0, L"Static", L"owner", WS_OVERLAPPED | visible, x, y, 700,
                                       500, nullptr, nullptr, nullptr, nullptr);
    }
    ~OwnerWindow() { DestroyWindow(m_wnd.m_hWnd); }
    CWnd* Wnd() { return &m_wnd; }

  private:
    CWnd m_wnd;
};

struct OwnerCase {
    const char* what;
    bool asParent;  // given to the constructor
    bool asMainWnd; // the application's main window
};

TEST(CDialog, OpensCentredOverItsOwner) {
    const OwnerCase cases[] = {
        {"parent given", true, false},
        {"no parent: the application's main window", false, true},
    };
    for (const OwnerCase& c : cases) {
        SCOPED_TRACE(c.what);
        OwnerWindow owner;
        testApp.m_pMainWnd = c.asMainWnd ? owner.Wnd() : nullptr;
        CProbeDlg dlg(c.asParent ? owner.Wnd() : nullptr);
        dlg.onOpen = [](CProbeDlg& d) { Post(d, WM_COMMAND, IDOK); };
        INT_PTR result = dlg.DoModal();
        testApp.m_pMainWnd = nullptr;
        ASSERT_EQ(IDOK, result);

        RECT ownerRect;
        GetWindowRect(owner.Wnd()->m_hWnd, &ownerRect);
        EXPECT_EQ(owner.Wnd()->m_hWnd, dlg.owner);
        EXPECT_NEAR(CentreX(ownerRect), CentreX(dlg.openRect), 1)
            << "dialog " << dlg.openRect.left << ".." << dlg.openRect.right << ", owner "
            << ownerRect.left << ".." << ownerRect.right;
        EXPECT_NEAR(CentreY(ownerRect), CentreY(dlg.openRect), 1)
            << "dialog " << dlg.openRect.top << ".." << dlg.openRect.bottom << ", owner "
            << ownerRect.top << ".." << ownerRect.bottom;
    }
}

enum class Place { CentredOnWorkArea, TopLeftOfWorkArea, BottomRightOfWorkArea };

struct HiddenOwnerCase {
    const char* what;
    int x, y; // the owner's position from the work area's top left
    DWORD visible;
    bool minimised;
    Place place;
};

// An owner that cannot be seen gives no place to centre on; one partly off
// the work area would put the dialog off it too.
TEST(CDialog, StaysInsideTheWorkArea) {
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int right = work.right - work.left;
    const int bottom = work.bottom - work.top;
    const HiddenOwnerCase cases[] = {
        {"hidden owner", 40, 60, 0, false, Place::CentredOnWorkArea},
        {"minimised owner", 40, 60, WS_VISIBLE, true, Place::CentredOnWorkArea},
        {"owner off the top left", -600, -450, WS_VISIBLE, false, Place::TopLeftOfWorkArea},
        {"owner off the bottom right", right - 100, bottom - 80, WS_VISIBLE, false,
         Place::BottomRightOfWorkArea},
    };
    for (const HiddenOwnerCase& c : cases) {
        SCOPED_TRACE(c.what);
        OwnerWindow owner(work.left + c.x, work.top + c.y, c.visible);
        if (c.minimised) {
            ShowWindow(owner.Wnd()->m_hWnd, SW_MINIMIZE);
            ASSERT_TRUE(IsIconic(owner.Wnd()->m_hWnd)) << "the owner did not minimise";
        }
        CProbeDlg dlg(owner.Wnd());
        dlg.onOpen = [](CProbeDlg& d) { Post(d, WM_COMMAND, IDOK); };
        ASSERT_EQ(IDOK, dlg.DoModal());
        ASSERT_EQ(owner.Wnd()->m_hWnd, dlg.owner);

        const RECT& r = dlg.openRect;
        SCOPED_TRACE(testing::Message() << "dialog " << r.left << "," << r.top << ".." << r.right
                                        << "," << r.bottom << ", work area " << work.left << ","
                                        << work.top << ".." << work.right << "," << work.bottom);
        switch (c.place) {
        case Place::CentredOnWorkArea:
            EXPECT_NEAR(CentreX(work), CentreX(r), 1);
            EXPECT_NEAR(CentreY(work), CentreY(r), 1);
            break;
        case Place::TopLeftOfWorkArea:
            EXPECT_EQ(work.left, r.left);
            EXPECT_EQ(work.top, r.top);
            break;
        case Place::BottomRightOfWorkArea:
            EXPECT_EQ(work.right, r.right);
            EXPECT_EQ(work.bottom, r.bottom);
            break;
        }
    }
}

} // namespace
