#include "serve/SettingsFile.h"

#include "console/GbkUtf8.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

namespace {

// A settings file is a few lines; anything much larger is not one.
constexpr DWORD kSettingsFileLimit = 64 * 1024;

// The service's folder: its own access list, not ProgramData's (where every
// user may create files). SY, BA: full; BU: read. What is inside inherits it.
constexpr wchar_t kFolderAccess[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)";
// Log: beside what it inherits, the built-in service accounts (local
// service, network service) may create and change files, so that the
// service writes its log under whichever the package was told to use.
constexpr wchar_t kLogAccess[] = L"D:(A;OICI;0x1301bf;;;LS)(A;OICI;0x1301bf;;;NS)";

std::string Win32Error(const char* what, const std::wstring& path, DWORD error) {
    return std::string(what) + " " + Utf8FromWide(path) + " (Win32 error " + std::to_string(error) +
           ")";
}

bool MakeFolder(const std::wstring& path, const wchar_t* sddl, bool isProtected,
                std::string& error) {
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        error = Win32Error("cannot make the folder", path, GetLastError());
        return false;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        error = Win32Error("cannot build the access list for", path, GetLastError());
        return false;
    }
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted);
    // Set on an existing folder too (an upgrade), and carried to what it holds.
    SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION |
        (isProtected ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    DWORD status = SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT, what,
                                         nullptr, nullptr, acl, nullptr);
    LocalFree(descriptor);
    if (status != ERROR_SUCCESS) {
        error = Win32Error("cannot set the access of", path, status);
        return false;
    }
    return true;
}

} // namespace

FileRead ReadSettingsFile(const std::wstring& path, std::string& text, std::string& error) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD failed = GetLastError();
        if (failed == ERROR_FILE_NOT_FOUND || failed == ERROR_PATH_NOT_FOUND)
            return FileRead::Missing;
        error = "cannot open the settings file " + Utf8FromWide(path) + " (Win32 error " +
                std::to_string(failed) + ")";
        return FileRead::Failed;
    }
    LARGE_INTEGER size = {};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart <= kSettingsFileLimit;
    DWORD got = 0;
    text.resize(ok ? static_cast<size_t>(size.QuadPart) : 0);
    ok = ok && ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &got, nullptr) &&
         got == text.size();
    CloseHandle(file);
    if (!ok) {
        error = "cannot read the settings file " + Utf8FromWide(path) + " (over 64 KB?)";
        return FileRead::Failed;
    }
    if (!text.empty() && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                             static_cast<int>(text.size()), nullptr, 0) == 0) {
        error = "the settings file " + Utf8FromWide(path) + " is not UTF-8";
        return FileRead::Failed;
    }
    return FileRead::Read;
}

bool PrepareDataFolder(const std::wstring& folder, std::string& error) {
    return MakeFolder(folder, kFolderAccess, true, error) &&
           MakeFolder(folder + L"\\Log", kLogAccess, false, error);
}

bool WriteSettingsFile(const std::wstring& path, const std::string& text, std::string& error) {
    std::wstring partial = path + L".new";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = Win32Error("cannot write", partial, GetLastError());
        return false;
    }
    DWORD written = 0;
    bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
              written == text.size();
    DWORD failed = GetLastError();
    CloseHandle(file);
    if (!ok || !MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        error = Win32Error("cannot write", path, ok ? GetLastError() : failed);
        DeleteFileW(partial.c_str());
        return false;
    }
    return true;
}
