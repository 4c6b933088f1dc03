#include "tests/window/FailureEvidence.h"

#include "tests/window/AppUnderTest.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

// "<suite>.<test>", safe as a file name (parameterised names hold slashes).
std::string TestFileName() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "test";
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == ':')
            c = '_';
    }
    return name;
}

// The first "<base><n><ext>" not taken yet: one test may start the program
// more than once, and the locale runs repeat a test under its own name.
std::string FreePath(const std::string& base, const char* ext) {
    for (int n = 1;; n++) {
        std::string path = base + (n == 1 ? "" : "-" + std::to_string(n)) + ext;
        if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
            return path;
    }
}

bool SaveScreen(const std::string& path) {
    const int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (width <= 0 || height <= 0)
        return false;
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>((width * 3 + 3) / 4 * 4 * height);

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                      &bits, nullptr, 0);
    bool captured = false;
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        captured = BitBlt(memory, 0, 0, width, height, screen, x, y, SRCCOPY) != FALSE;
        SelectObject(memory, old);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    bool saved = false;
    if (captured) {
        BITMAPFILEHEADER head = {};
        head.bfType = 0x4D42;
        head.bfOffBits = sizeof(head) + sizeof(info);
        head.bfSize = head.bfOffBits + info.biSizeImage;
        FILE* file = fopen(path.c_str(), "wb");
        if (file) {
            saved = fwrite(&head, sizeof(head), 1, file) == 1 &&
                    fwrite(&info, sizeof(info), 1, file) == 1 &&
                    fwrite(bits, info.biSizeImage, 1, file) == 1;
            saved = fclose(file) == 0 && saved;
        }
    }
    if (bitmap)
        DeleteObject(bitmap);
    return saved;
}

} // namespace

void SaveFailureEvidence(const std::string& callLog) {
    if (!::testing::Test::HasFailure())
        return;
    const std::string folder = WindowsPath(LUMVEX_FAILURE_DIR);
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string base = folder + "\\" + TestFileName();
    const std::string screen = FreePath(base, ".bmp");
    if (SaveScreen(screen))
        printf("window test failed: the screen before the program was closed is %s\n",
               screen.c_str());
    if (!callLog.empty()) {
        const std::string log = FreePath(base, ".calls.log");
        if (CopyFileA(callLog.c_str(), log.c_str(), TRUE))
            printf("window test failed: the simulator's call log is %s\n", log.c_str());
    }
}
