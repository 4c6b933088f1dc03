#include "serve/RunAtLogon.h"

#include "console/GbkUtf8.h"

#include <windows.h>

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kRunKeyText[] =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

} // namespace

bool InstallRunAtLogon(const std::wstring& exePath, std::string& said) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE,
                                     nullptr, &key, nullptr);
    // Quoted: a path with spaces must not be read as a shorter program name.
    // --logon: no console, and the log in the user's own folder.
    std::wstring command = L"\"" + exePath + L"\" --logon";
    if (status == ERROR_SUCCESS) {
        status = RegSetValueExW(key, kRunValueName, 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(command.c_str()),
                                static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
        said = std::string("could not write the value Lumvex_Serve in ") + kRunKeyText +
               " (Win32 error " + std::to_string(status) + ")";
        return false;
    }
    said = std::string("Lumvex_Serve will start at this user's logon: the value Lumvex_Serve in ") +
           kRunKeyText + " is now " + Utf8FromWide(command) +
           ". It opens no window; its settings come from Lumvex_Serve.settings beside it, and "
           "its log goes to %LOCALAPPDATA%\\Lumvex\\Lumvex_Serve.log.";
    return true;
}

bool UninstallRunAtLogon(std::string& said) {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
    if (status == ERROR_SUCCESS) {
        status = RegDeleteValueW(key, kRunValueName);
        RegCloseKey(key);
    }
    if (status == ERROR_FILE_NOT_FOUND) {
        said = std::string("Lumvex_Serve was not set to start at logon: ") + kRunKeyText +
               " has no value Lumvex_Serve. Nothing changed.";
        return true;
    }
    if (status != ERROR_SUCCESS) {
        said = std::string("could not remove the value Lumvex_Serve from ") + kRunKeyText +
               " (Win32 error " + std::to_string(status) + ")";
        return false;
    }
    said = std::string("Lumvex_Serve will no longer start at logon: the value Lumvex_Serve was "
                       "removed from ") +
           kRunKeyText + ".";
    return true;
}
