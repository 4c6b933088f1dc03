#include "ui/Lumvex_DemoDlg.h"

#include "card/CardTexts.h"
#include "card/ReadCard.h"
#include "toolkit/CPaintDC.h"
#include "toolkit/CWinApp.h"
#include "toolkit/GbkText.h"
#include "ui/AboutDlg.h"
#include "ui/PhotoFile.h"
#include "ui/WaitCursor.h"

namespace {

// The text fields in the order a read empties them.
const int kFieldIds[] = {IDC_NAME,      IDC_SEX,       IDC_NATION,   IDC_BIRTH,     IDC_ADDRESS,
                         IDC_AUTHORITY, IDC_ID_NUMBER, IDC_VALIDITY, IDC_CARD_INFO, IDC_RAW_DUMP};

const char* BindFailureText(BindResult result) {
    return result == BindResult::LoadFailed ? "Lumvex.dll加载失败" : "Lumvex.dll函数获取失败";
}

// Now, by the clock that stamps this thread's queued messages, input among
// them: the time of a message posted to the thread. GetTickCount may lag it:
// under Wine a message is now and then stamped a millisecond later than
// GetTickCount reads just after it was posted.
DWORD MessageClockNow() {
    MSG message;
    if (PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0) &&
        PeekMessageW(&message, reinterpret_cast<HWND>(-1), WM_NULL, WM_NULL,
                     PM_REMOVE | PM_NOYIELD))
        return message.time;
    return GetTickCount();
}

} // namespace

BEGIN_MESSAGE_MAP(CLumvex_DemoDlg, CDialogEx)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_ENDSESSION()
ON_BN_CLICKED(IDC_READ_CARD, &CLumvex_DemoDlg::OnReadCard)
END_MESSAGE_MAP()

CLumvex_DemoDlg::CLumvex_DemoDlg(CWnd* parent) : CDialogEx(IDD, parent) {
    m_hIcon = LoadIconW(AfxGetApp()->m_hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
}

BOOL CLumvex_DemoDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();

    HMENU sysMenu = GetSystemMenu(FALSE);
    if (sysMenu) {
        // The string table is UTF-16, and so is the menu: no code page comes between.
        const wchar_t* resource = nullptr;
        int length = LoadStringW(AfxGetApp()->m_hInstance, IDS_ABOUT_MENU,
                                 reinterpret_cast<wchar_t*>(&resource), 0);
        if (length > 0) {
            WideText aboutMenu(resource, static_cast<size_t>(length));
            AppendMenuW(sysMenu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(sysMenu, MF_STRING, IDM_ABOUT, aboutMenu.c_str());
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    m_bindResult = BindReaderLibrary().result;
    if (m_bindResult != BindResult::Bound) {
        ReportBindFailure();
        return FALSE;
    }
    return TRUE;
}

void CLumvex_DemoDlg::OnSysCommand(UINT id, LPARAM lParam) {
    if ((id & 0xFFF0) == IDM_ABOUT) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialogEx::OnSysCommand(id, lParam);
    }
}

// Minimised, the dialog shows only its icon, centred.
void CLumvex_DemoDlg::OnPaint() {
    if (!IsIconic()) {
        CDialogEx::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    int cxIcon = GetSystemMetrics(SM_CXICON);
    int cyIcon = GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(&rect);
    int x = (rect.right - rect.left - cxIcon + 1) / 2;
    int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CLumvex_DemoDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_hIcon);
}

// A press that reaches this handler while a read runs, from the press that
// started it until its outcome shows, is ignored: some readers' libraries
// pump this thread's messages inside Read (a progress window, a message box
// of their own), and a click or an Enter they dispatch would start a second
// conversation with the device inside the first.
void CLumvex_DemoDlg::OnReadCard() {
    if (m_reading)
        return;
    m_reading = true;
    // The read blocks this thread, window and all, until the fields are
    // filled or a failure is reported.
    WaitCursor waitCursor;
    // Only a residence permit disables the nation field; any later read starts enabled.
    EnableWindow(GetDlgItem(IDC_NATION), TRUE);
    for (int id : kFieldIds)
        SetDlgItemText(id, "");
    PhotoFile photo(kPhotoFileName);
    photo.Delete();
    // Show the emptied fields now: the read blocks this thread.
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);

    ReadResult result = ReadCard(g_readerApi);
    if (result.outcome == ReadOutcome::CardRead)
        ShowCard(result, photo);
    m_reading = false;
    // A failure's message box comes with the cursor from before, and after
    // the input that came during the read is gone.
    waitCursor.End();
    DropInputQueuedDuringRead();
    switch (result.outcome) {
    case ReadOutcome::LibraryNotBound:
        // The start-up message again, in a box the dialog owns whatever the
        // failure: the dialog stays disabled until it closes, so no second
        // press stacks another box and Escape cannot end the dialog under it.
        MessageBox(BindFailureText(m_bindResult), nullptr, MB_OK);
        break;
    case ReadOutcome::DeviceNotConnected:
        MessageBox("设备连接失败，请检查设备是否插好！", nullptr, MB_OK);
        break;
    case ReadOutcome::ReadFailed:
        MessageBox("读卡失败！", nullptr, MB_OK);
        break;
    case ReadOutcome::CardRead:
        break;
    }
}

// Keys and clicks that came while the read blocked the window were aimed at
// a dialog that could not answer: a second press of a button that did not
// seem to react, an Enter pressed again. Each would start another read
// (fields emptied, photo deleted, another conversation with the device) or
// close the failure's message box before it was seen. All of them go, Escape,
// Alt+F4 and clicks on the frame's buttons included: nothing typed ahead
// acts on a screen its user had not seen. Other messages stay (a close
// message from another program, timers, paints). The filter takes the
// dialog's controls along with it.
// Input is told by its time stamp, not by when it is found: looking into the
// queue answers messages other threads send meanwhile, and whoever saw the
// outcome through them may press again at once. The stamp is a tick count,
// which moves in steps of 10 to 16 ms: a press stamped in the tick the
// outcome showed in may have come before it, and goes with the rest (no one
// answers a screen within the same tick). Called once the screen shows the
// outcome.
void CLumvex_DemoDlg::DropInputQueuedDuringRead() {
    const DWORD shown = MessageClockNow();
    const struct {
        UINT first, last;
    } kInput[] = {
        {WM_KEYFIRST, WM_KEYLAST},
        {WM_MOUSEFIRST, WM_MOUSELAST},
        {WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK},
    };
    auto duringRead = [shown](const MSG& message) {
        return static_cast<LONG>(message.time - shown) <= 0; // the tick count wraps
    };
    MSG message;
    for (const auto& range : kInput) {
        while (PeekMessageW(&message, m_hWnd, range.first, range.last, PM_NOREMOVE | PM_NOYIELD) &&
               duringRead(message)) {
            PeekMessageW(&message, m_hWnd, range.first, range.last, PM_REMOVE | PM_NOYIELD);
            // A message posted since the look ahead of keyboard or mouse
            // input comes out first: it goes back, behind what is left.
            if (!duringRead(message)) {
                PostMessageW(message.hwnd, message.message, message.wParam, message.lParam);
                break;
            }
        }
    }
}

// When Windows ends the session it ends the process inside this dialog's
// loop, and the delete after the dialog never runs: the photo goes now, by
// the same silent rule as at every other end.
void CLumvex_DemoDlg::OnEndSession(BOOL ending) {
    if (ending)
        PhotoFile(kPhotoFileName).Delete();
}

void CLumvex_DemoDlg::ReportBindFailure() {
    switch (m_bindResult) {
    case BindResult::LoadFailed:
        MessageBox(BindFailureText(m_bindResult), nullptr, MB_OK);
        break;
    case BindResult::EntryPointsMissing:
        ::MessageBoxW(nullptr, WideFromGbk(BindFailureText(m_bindResult)).c_str(), nullptr, MB_OK);
        break;
    case BindResult::Bound:
        break;
    }
}

void CLumvex_DemoDlg::ShowCard(const ReadResult& result, const PhotoFile& photo) {
    const CardRecord& record = result.record;
    CardInfoText cardInfo = FormatCardInfo(result.kind, record);
    DumpText dump = FormatDump(result.kind, record);
    BirthText birth = FormatBirthDate(record.birth);
    ValidityText validity = FormatValidity(record.validFrom, record.validUntil);

    const struct {
        int id;
        const char* text;
    } fields[] = {
        {IDC_CARD_INFO, cardInfo.text},   {IDC_RAW_DUMP, dump.text},
        {IDC_NAME, record.name},          {IDC_SEX, record.sexGB},
        {IDC_NATION, record.nationGB},    {IDC_BIRTH, birth.text},
        {IDC_ADDRESS, record.address},    {IDC_AUTHORITY, record.authority},
        {IDC_ID_NUMBER, record.idNumber}, {IDC_VALIDITY, validity.text},
    };
    for (const auto& field : fields)
        SetDlgItemText(field.id, field.text);

    if (result.kind == CardKind::HmtResidencePermit)
        EnableWindow(GetDlgItem(IDC_NATION), FALSE);

    // A photo that does not load, or a file left from before this read, gives
    // a null bitmap, which empties the picture.
    SetPhoto(photo.Load());
}

// The control shows the bitmap it is given and hands back the one it showed
// before, which is ours to delete. Given a 32-bit bitmap, the control may
// show a copy of its own instead; then the bitmap we handed over is not used
// by anyone and is deleted here, and the copy comes back to us next time.
void CLumvex_DemoDlg::SetPhoto(HBITMAP bitmap) {
    HWND photo = GetDlgItem(IDC_PHOTO);
    HGDIOBJ previous = reinterpret_cast<HGDIOBJ>(
        ::SendMessageA(photo, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    if (previous)
        DeleteObject(previous);
    HGDIOBJ shown = reinterpret_cast<HGDIOBJ>(::SendMessageA(photo, STM_GETIMAGE, IMAGE_BITMAP, 0));
    if (bitmap && shown != bitmap)
        DeleteObject(bitmap);
}
