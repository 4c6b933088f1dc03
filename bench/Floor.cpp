// The floor the benchmark measures the program against: the least a plain
// Win32 program must do to do the program's job, with no toolkit and none of
// the program's code. It starts the common controls and runs the program's
// own main dialog template, centred, with its icon and About item; it loads
// Lumvex.dll by full path from its own folder and looks up all 46 entry
// points. A press of the read button shows the wait cursor, empties and
// repaints the ten fields, deletes the old photo, sends Open, PreRead and
// Read, calls the resident card's getters and Close, sets the ten texts from
// what the getters wrote, shows "zp.bmp" in the picture, and drops the
// presses made during the read. It shares the resources, so that the two
// dialogs cannot drift, and the one list of entry-point names; everything
// else is its own few lines.

#include "reader/ReaderEntryPoints.h"
#include "ui/res/resource.h"

#include <windows.h>

#include <commctrl.h>

#include <cstdio>

namespace {

// void (*)() converts to any function type without a warning.
using Proc = void (*)();
Proc g_entries[kReaderEntryCount];

using CommandFn = int (*)(unsigned char*, int*, int*, int*);
using GetterFn = int (*)(char*);

// A resident card's getters, in the order the program calls them; Slot names
// each one's place in that order.
const ReaderEntry kResidentGetters[] = {
    ReaderEntry::GetCardType, ReaderEntry::GetBmpPath, ReaderEntry::GetName,
    ReaderEntry::GetSex,      ReaderEntry::GetFolk,    ReaderEntry::GetSexGB,
    ReaderEntry::GetFolkGB,   ReaderEntry::GetBirth,   ReaderEntry::GetAddr,
    ReaderEntry::GetIDNum,    ReaderEntry::GetDep,     ReaderEntry::GetBegin,
    ReaderEntry::GetEnd,      ReaderEntry::GetNewAddr,
};
enum Slot { CardType, Photo, Name, Sex, Folk, SexGB, FolkGB, Birth, Addr, IDNum, Dep, Begin, End };
constexpr int kGetterCount = sizeof(kResidentGetters) / sizeof(kResidentGetters[0]);

const int kFieldIds[] = {IDC_NAME,      IDC_SEX,       IDC_NATION,   IDC_BIRTH,     IDC_ADDRESS,
                         IDC_AUTHORITY, IDC_ID_NUMBER, IDC_VALIDITY, IDC_CARD_INFO, IDC_RAW_DUMP};

const wchar_t kLibrary[] = L"Lumvex.dll";

void Bind() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    wchar_t* name = path + length;
    while (name > path && name[-1] != L'\\')
        name--;
    if (length == 0 || length >= MAX_PATH ||
        path + MAX_PATH - name < static_cast<int>(sizeof(kLibrary) / sizeof(wchar_t)))
        return;
    lstrcpyW(name, kLibrary);
    HMODULE library = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library)
        return;
    for (int i = 0; i < kReaderEntryCount; i++)
        g_entries[i] = reinterpret_cast<Proc>(GetProcAddress(library, kReaderEntries[i].name));
}

void Centre(HWND dialog) {
    RECT work, rect;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(dialog, &rect);
    SetWindowPos(dialog, nullptr, (work.left + work.right - (rect.right - rect.left)) / 2,
                 (work.top + work.bottom - (rect.bottom - rect.top)) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void OnInit(HWND dialog) {
    Centre(dialog);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    wchar_t about[64];
    if (LoadStringW(instance, IDS_ABOUT_MENU, about, 64) > 0) {
        HMENU menu = GetSystemMenu(dialog, FALSE);
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, IDM_ABOUT, about);
    }
    HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP_ICON));
    SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    Bind();
}

void Read(HWND dialog) {
    for (int id : kFieldIds)
        SetDlgItemTextA(dialog, id, "");
    DeleteFileA("zp.bmp");
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);

    auto send = reinterpret_cast<CommandFn>(g_entries[static_cast<int>(ReaderEntry::UCommand1)]);
    if (!send)
        return;
    // Open, PreRead, Read and Close, with the integers the program passes.
    unsigned char command = 0x41;
    int arg1 = 0, arg2 = 8811, arg3 = 9986;
    if (send(&command, &arg1, &arg2, &arg3) != 62171)
        return;
    command = 0x43;
    send(&command, &arg1, &arg2, &arg3);
    command = 0x49;
    int kind = send(&command, &arg1, &arg2, &arg3);
    if (kind != 62171 && kind != 62172)
        return;
    char text[kGetterCount][250] = {};
    int status[kGetterCount];
    for (int i = 0; i < kGetterCount; i++) {
        status[i] =
            reinterpret_cast<GetterFn>(g_entries[static_cast<int>(kResidentGetters[i])])(text[i]);
        text[i][249] = 0;
    }
    command = 0x42;
    send(&command, &arg1, &arg2, &arg3);

    char birth[64], validity[64], info[128], dump[4096];
    snprintf(birth, sizeof(birth), "%.4s 年 %.2s 月 %.2s 日", text[Birth], text[Birth] + 4,
             text[Birth] + 6);
    snprintf(validity, sizeof(validity), "%.4s.%.2s.%.2s - %.4s.%.2s.%.2s", text[Begin],
             text[Begin] + 4, text[Begin] + 6, text[End], text[End] + 4, text[End] + 6);
    snprintf(info, sizeof(info), "身份证--类型标识：%s \r\n%s", text[CardType],
             kind == 62172 ? "有指纹数据" : "无指纹数据");
    int used = 0;
    for (int i = 0; i < kGetterCount && used < static_cast<int>(sizeof(dump)); i++)
        used += snprintf(dump + used, sizeof(dump) - used, "  %s return=%d,pbuf=%s\r\n",
                         EntryInfo(kResidentGetters[i]).name, status[i], text[i]);
    const char* texts[] = {text[Name], text[SexGB], text[FolkGB], birth, text[Addr],
                           text[Dep],  text[IDNum], validity,     info,  dump};
    for (int i = 0; i < 10; i++)
        SetDlgItemTextA(dialog, kFieldIds[i], texts[i]);

    HANDLE photo = LoadImageW(nullptr, L"zp.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    HGDIOBJ previous = reinterpret_cast<HGDIOBJ>(SendDlgItemMessageW(
        dialog, IDC_PHOTO, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(photo)));
    if (previous)
        DeleteObject(previous);
}

// A read blocks the window: the wait cursor shows over it, and the keys and
// clicks that came meanwhile go after it, so that one press makes one read.
void OnRead(HWND dialog) {
    HCURSOR before = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    Read(dialog);
    SetCursor(before);
    MSG message;
    while (PeekMessageW(&message, dialog, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE))
        continue;
    while (PeekMessageW(&message, dialog, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE))
        continue;
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL))
        return EndDialog(dialog, 0);
    return FALSE;
}

INT_PTR CALLBACK FloorProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        OnInit(dialog);
        return TRUE;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) != IDM_ABOUT)
            return FALSE;
        DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUT_DIALOG), dialog,
                        AboutProc, 0);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_READ_CARD)
            OnRead(dialog);
        else if (LOWORD(wParam) == IDCANCEL)
            EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_MAIN_DIALOG), nullptr, FloorProc, 0);
    return 0;
}
