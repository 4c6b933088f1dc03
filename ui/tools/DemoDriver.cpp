// Drives Lumvex_Demo for scripts/demo when nobody sits at the display.
//   demo_driver read             waits for the main dialog, presses the read
//                                button and waits until the read has ended, in
//                                the filled dialog or in a message box; prints
//                                two lines (UTF-8):
//                                  x y width height  the screen rectangle
//                                                    around the dialog and
//                                                    the box, if one came
//                                  card <name>  or  message <text of the box>
//   demo_driver close            closes the message box, if one is up, then
//                                the dialog, and waits until the program has
//                                ended
// Exit status 0 on success; 1 when the dialog did not appear, or the read
// neither ended nor brought up a message box in time, or ended with no name.

#include "ui/res/resource.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace {

const char kCaption[] = "Lumvex_DemoV3.2.0";
// The first start in a prefix may be slow on a busy machine; a read is not.
const DWORD kStartWaitMs = 60000;
const DWORD kReadWaitMs = 10000;
const DWORD kPollMs = 50;
// A message box keeps its text in this static, as on Windows.
const int kMessageBoxTextId = 0xFFFF;

HWND WaitForDialog() {
    for (DWORD waited = 0; waited < kStartWaitMs; waited += kPollMs) {
        HWND dialog = FindWindowA(nullptr, kCaption);
        if (dialog && IsWindowVisible(dialog) && IsWindowEnabled(dialog))
            return dialog;
        Sleep(kPollMs);
    }
    return nullptr;
}

struct BoxSearch {
    HWND owner;
    HWND found;
};

BOOL CALLBACK MatchBox(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<BoxSearch*>(param);
    char cls[16];
    if (window == search->owner || !IsWindowVisible(window) ||
        GetWindow(window, GW_OWNER) != search->owner || !GetClassNameA(window, cls, sizeof(cls)) ||
        strcmp(cls, "#32770") != 0)
        return TRUE;
    search->found = window;
    return FALSE;
}

// A visible message box the dialog owns, or null.
HWND FindMessageBox(HWND dialog) {
    BoxSearch search = {dialog, nullptr};
    EnumThreadWindows(GetWindowThreadProcessId(dialog, nullptr), MatchBox,
                      reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A window's text, read through the window (it lives in another process),
// in UTF-8 for the terminal.
std::string TextOf(HWND window) {
    wchar_t text[512] = {};
    DWORD_PTR length = 0;
    if (!window || !SendMessageTimeoutW(window, WM_GETTEXT, std::size(text),
                                        reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, &length))
        return "";
    char utf8[1536];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof(utf8), nullptr, nullptr);
    return n > 0 ? std::string(utf8) : "";
}

DWORD WINAPI Click(LPVOID button) {
    DWORD_PTR ignored;
    // Returns once the handler has: the button notifies the dialog
    // synchronously, and a message box holds the handler until it closes.
    SendMessageTimeoutA(static_cast<HWND>(button), BM_CLICK, 0, 0, SMTO_NORMAL, INFINITE, &ignored);
    return 0;
}

void PrintRectangle(RECT rect) {
    printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left,
           rect.bottom - rect.top);
}

int Read() {
    HWND dialog = WaitForDialog();
    if (!dialog) {
        fprintf(stderr, "demo_driver: no window \"%s\" after %lu ms\n", kCaption, kStartWaitMs);
        return 1;
    }
    // Pressed from a thread of our own, so that we may watch for a box while
    // the handler runs.
    HANDLE click = CreateThread(nullptr, 0, Click, GetDlgItem(dialog, IDC_READ_CARD), 0, nullptr);
    if (!click) {
        fprintf(stderr, "demo_driver: cannot start a thread, error %lu\n", GetLastError());
        return 1;
    }
    HWND box = nullptr;
    bool ended = false;
    for (DWORD waited = 0; !box && !ended; waited += kPollMs) {
        if (waited >= kReadWaitMs) {
            fprintf(stderr,
                    "demo_driver: the read neither ended nor showed a message box in %lu ms\n",
                    kReadWaitMs);
            return 1;
        }
        ended = WaitForSingleObject(click, kPollMs) == WAIT_OBJECT_0;
        box = FindMessageBox(dialog);
    }
    CloseHandle(click);

    RECT rect;
    GetWindowRect(dialog, &rect);
    if (box) {
        // Have the box painted before anyone takes a picture of it.
        RedrawWindow(box, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        RECT boxRect;
        GetWindowRect(box, &boxRect);
        UnionRect(&rect, &rect, &boxRect);
        PrintRectangle(rect);
        printf("message %s\n", TextOf(GetDlgItem(box, kMessageBoxTextId)).c_str());
        return 0;
    }
    std::string name = TextOf(GetDlgItem(dialog, IDC_NAME));
    if (name.empty()) {
        fprintf(stderr, "demo_driver: the read ended with no name and no message box\n");
        return 1;
    }
    // Have the new texts painted before anyone takes a picture of them.
    RedrawWindow(dialog, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    PrintRectangle(rect);
    printf("card %s\n", name.c_str());
    return 0;
}

int Close() {
    HWND dialog = FindWindowA(nullptr, kCaption);
    if (dialog) {
        if (HWND box = FindMessageBox(dialog)) {
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            for (DWORD waited = 0; IsWindow(box) && waited < kReadWaitMs; waited += kPollMs)
                Sleep(kPollMs);
        }
        DWORD processId = 0;
        GetWindowThreadProcessId(dialog, &processId);
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
        PostMessageA(dialog, WM_CLOSE, 0, 0);
        if (process) {
            WaitForSingleObject(process, kReadWaitMs);
            CloseHandle(process);
        }
    }
    return dialog ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Plain LF line ends for the script that reads us.
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc == 2 && strcmp(argv[1], "read") == 0)
        return Read();
    if (argc == 2 && strcmp(argv[1], "close") == 0)
        return Close();
    fprintf(stderr, "usage: demo_driver read | close\n");
    return 2;
}
