// The floor the benchmark measures the program against: the program's own
// main dialog template run by a bare dialog procedure, with no toolkit, no
// reader library and no logic. Its read button does what the program's read
// does on screen and nothing else: empty and repaint the ten fields, set ten
// fixed texts of the same sizes as a resident card's, and show the "zp.bmp"
// of the working directory in the picture.

#include "ui/res/resource.h"

#include <windows.h>

namespace {

const struct {
    int id;
    const char* text;
} kSampleTexts[] = {
    {IDC_NAME, "王小川"},
    {IDC_SEX, "女"},
    {IDC_NATION, "汉"},
    {IDC_BIRTH, "1990 年 01 月 15 日"},
    {IDC_ADDRESS, "上海市徐汇区漕溪北路88号院3号楼1单元502室"},
    {IDC_AUTHORITY, "上海市公安局徐汇分局"},
    {IDC_ID_NUMBER, "310104199001150027"},
    {IDC_VALIDITY, "2016.03.01 - 2036.03.01"},
    {IDC_CARD_INFO, "身份证--类型标识：0 \r\n无指纹数据"},
    {IDC_RAW_DUMP, "  GetCardType return=1,pbuf=0\r\n"
                   "  GetBmpPath return=1,pbuf=Z:\\tmp\\floor\\zp.bmp\r\n"
                   "  GetName return=1,pbuf=王小川\r\n"
                   "  GetSex return=1,pbuf=2\r\n"
                   "  GetFolk return=1,pbuf=01\r\n"
                   "  GetSexGB return=1,pbuf=女\r\n"
                   "  GetFolkGB return=1,pbuf=汉\r\n"
                   "  GetBirth return=1,pbuf=19900115\r\n"
                   "  GetAddr return=1,pbuf=上海市徐汇区漕溪北路88号院3号楼1单元502室\r\n"
                   "  GetIDNum return=1,pbuf=310104199001150027\r\n"
                   "  GetDep return=1,pbuf=上海市公安局徐汇分局\r\n"
                   "  GetBegin return=1,pbuf=20160301\r\n"
                   "  GetEnd return=1,pbuf=20360301\r\n"
                   "  GetNewAddr return=0,pbuf=\r\n"},
};

void OnRead(HWND dialog) {
    for (const auto& field : kSampleTexts)
        SetDlgItemTextA(dialog, field.id, "");
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);

    for (const auto& field : kSampleTexts)
        SetDlgItemTextA(dialog, field.id, field.text);

    HANDLE photo = LoadImageW(nullptr, L"zp.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    HGDIOBJ previous = reinterpret_cast<HGDIOBJ>(SendDlgItemMessageW(
        dialog, IDC_PHOTO, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(photo)));
    if (previous)
        DeleteObject(previous);
}

INT_PTR CALLBACK FloorProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message != WM_COMMAND)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDC_READ_CARD:
        OnRead(dialog);
        return TRUE;
    case IDCANCEL:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_MAIN_DIALOG), nullptr, FloorProc, 0);
    return 0;
}
