// Drives a running Lumvex_Demo for scripts/demo when nobody sits at the display.
//   demo_driver read   waits for the main dialog, presses the read button and
//                      prints the dialog's screen rectangle "x y width height"
//   demo_driver close  closes the main dialog
// Exit status 0 on success, 1 when the dialog did not appear or the read
// filled no field.

#include "ui/res/resource.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

const char kCaption[] = "Lumvex_DemoV3.2.0";
const DWORD kWaitMs = 60000;
const DWORD kPollMs = 100;

HWND WaitForDialog() {
    for (DWORD waited = 0; waited < kWaitMs; waited += kPollMs) {
        HWND dialog = FindWindowA(nullptr, kCaption);
        if (dialog && IsWindowVisible(dialog) && IsWindowEnabled(dialog))
            return dialog;
        Sleep(kPollMs);
    }
    return nullptr;
}

int Read() {
    HWND dialog = WaitForDialog();
    if (!dialog) {
        fprintf(stderr, "demo_driver: no window \"%s\" after %lu ms\n", kCaption, kWaitMs);
        return 1;
    }
    HWND button = GetDlgItem(dialog, IDC_READ_CARD);
    DWORD_PTR ignored;
    // Returns once the read has run: the button notifies the dialog synchronously.
    SendMessageTimeoutA(button, BM_CLICK, 0, 0, SMTO_NORMAL, kWaitMs, &ignored);
    char name[256] = {};
    GetDlgItemTextA(dialog, IDC_NAME, name, sizeof(name));
    if (!name[0]) {
        fprintf(stderr, "demo_driver: the read filled no name\n");
        return 1;
    }
    // Have the new texts painted before anyone takes a picture of them.
    RedrawWindow(dialog, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT rect;
    GetWindowRect(dialog, &rect);
    printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left,
           rect.bottom - rect.top);
    return 0;
}

int Close() {
    HWND dialog = FindWindowA(nullptr, kCaption);
    if (!dialog)
        return 1;
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "read") == 0)
        return Read();
    if (argc == 2 && strcmp(argv[1], "close") == 0)
        return Close();
    fprintf(stderr, "usage: demo_driver read|close\n");
    return 2;
}
