#include "serve/WorkFolder.h"

#include "console/GbkUtf8.h"

#include <windows.h>

#include <sddl.h>

#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

// The photo the library writes into its working folder.
constexpr wchar_t kPhotoFileName[] = L"zp.bmp";
// A private folder's name: the service's process id, a count, a tick.
constexpr wchar_t kFolderPrefix[] = L"Lumvex_Serve-";

// Removes the folder and all in it; the last error met, ERROR_SUCCESS when
// the folder is gone.
DWORD RemoveTree(const std::wstring& folder) {
    DWORD failed = ERROR_SUCCESS;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring path = folder + L"\\" + name;
            // A link is removed as itself, never followed.
            bool descend = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                           !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (descend)
                RemoveTree(path);
            else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveDirectoryW(path.c_str());
            else if (!DeleteFileW(path.c_str()))
                failed = GetLastError();
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    if (!RemoveDirectoryW(folder.c_str()) && failed == ERROR_SUCCESS &&
        GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND)
        failed = GetLastError();
    return failed;
}

void Say(const std::string& line) {
    fputs(("Lumvex_Serve: " + line + "\n").c_str(), stdout);
    fflush(stdout);
}

// Full control for this process's user and SYSTEM, and for nobody else:
// nothing is inherited from the temporary folder, whose other entries
// (administrators, a shared temporary folder's users) would otherwise see
// the photo. Null when the user cannot be told; the caller frees it with
// LocalFree.
PSECURITY_DESCRIPTOR OwnerOnly() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return nullptr;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size ? size : 1);
    wchar_t* sid = nullptr;
    bool known = GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
                 ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid);
    CloseHandle(token);
    if (!known)
        return nullptr;
    // P: protected, inherits nothing; OICI: the same for what is made inside.
    std::wstring sddl = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return nullptr;
    return descriptor;
}

std::wstring TempFolder(DWORD& error) {
    wchar_t temp[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) {
        error = length == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW;
        return {};
    }
    return std::wstring(temp, length);
}

// Whether the copy of the service whose process id a folder carries has
// ended. A process of that id that started after the folder was made is
// another program that was given the id again: this copy too, which has made
// no folder yet when it looks. One we may not look at
// (another user's) counts as running.
bool CopyEnded(DWORD process, const FILETIME& folderMade) {
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (!handle)
        return GetLastError() == ERROR_INVALID_PARAMETER;
    FILETIME started, exited, kernel, user;
    DWORD code = 0;
    bool ended = !GetExitCodeProcess(handle, &code) || code != STILL_ACTIVE ||
                 (GetProcessTimes(handle, &started, &exited, &kernel, &user) &&
                  CompareFileTime(&started, &folderMade) > 0);
    CloseHandle(handle);
    return ended;
}

} // namespace

WorkFolder::WorkFolder(const std::wstring& named) {
    if (!named.empty()) {
        DWORD attributes = GetFileAttributesW(named.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            m_error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY;
            return;
        }
        m_path = named;
        DeleteFileW((m_path + L"\\" + kPhotoFileName).c_str());
        return;
    }
    std::wstring temp = TempFolder(m_error);
    if (temp.empty())
        return;
    PSECURITY_DESCRIPTOR descriptor = OwnerOnly();
    if (!descriptor) {
        m_error = GetLastError();
        return;
    }
    SECURITY_ATTRIBUTES security = {sizeof(security), descriptor, FALSE};
    // A name nobody else holds: CreateDirectory fails on one that exists, so
    // a folder planted in advance is never used.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; attempt++) {
        wchar_t name[64];
        swprintf(name, 64, L"%ls%lu-%u-%lu", kFolderPrefix, GetCurrentProcessId(), ++counter,
                 GetTickCount());
        std::wstring path = temp + name;
        if (CreateDirectoryW(path.c_str(), &security)) {
            m_path = path;
            m_owned = true;
            break;
        }
        m_error = GetLastError();
        if (m_error != ERROR_ALREADY_EXISTS)
            break;
    }
    LocalFree(descriptor);
}

WorkFolder::~WorkFolder() {
    if (m_path.empty())
        return;
    if (!m_owned) {
        DeleteFileW((m_path + L"\\" + kPhotoFileName).c_str());
        return;
    }
    // The child's handles on the folder (its current directory, the photo)
    // may close a moment after it has ended: under Wine now and then, on
    // Windows while a scanner looks at the photo. The removal is tried again
    // for up to a second, so that no photo stays behind.
    DWORD failed = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 20; attempt++) {
        failed = RemoveTree(m_path);
        if (failed == ERROR_SUCCESS)
            return;
        Sleep(50);
    }
    Say("the read folder " + Utf8FromWide(m_path) + " could not be removed (Win32 error " +
        std::to_string(failed) + "); the next start of the service removes it");
}

void WorkFolder::RemoveLeftovers() {
    DWORD error = ERROR_SUCCESS;
    std::wstring temp = TempFolder(error);
    if (temp.empty())
        return;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((temp + kFolderPrefix + L"*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        unsigned long process = 0;
        wchar_t after = 0;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
            swscanf(found.cFileName + wcslen(kFolderPrefix), L"%lu%lc", &process, &after) != 2 ||
            after != L'-' || !CopyEnded(process, found.ftCreationTime))
            continue;
        std::wstring path = temp + found.cFileName;
        DWORD failed = RemoveTree(path);
        if (failed == ERROR_SUCCESS)
            Say("removed " + Utf8FromWide(path) + ", left by an earlier copy (process " +
                std::to_string(process) + ") that no longer runs");
        else
            Say("the read folder " + Utf8FromWide(path) + " of an earlier copy could not be " +
                "removed (Win32 error " + std::to_string(failed) + ")");
    } while (FindNextFileW(find, &found));
    FindClose(find);
}
