// A DLL that the library variant sim_with_helper imports, as a real reader
// library imports its device driver's DLL. Loading it leaves a mark: a file
// named after its own path plus ".ran", so a test can tell that code from
// this file ran in the process.

#include <windows.h>

#include <string>

extern "C" __declspec(dllexport) int LumvexHelperAnswer() {
    return 42;
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    std::wstring marker(MAX_PATH, L'\0');
    DWORD length = GetModuleFileNameW(module, marker.data(), MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return TRUE;
    marker.resize(length);
    marker += L".ran";
    HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return TRUE;
}
