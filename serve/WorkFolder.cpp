#include "serve/WorkFolder.h"

#include <windows.h>

namespace {

// The photo the library writes into its working folder.
constexpr wchar_t kPhotoFileName[] = L"zp.bmp";

void RemoveTree(const std::wstring& folder) {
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
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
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
    wchar_t temp[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) {
        m_error = length == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW;
        return;
    }
    // A name nobody else holds: CreateDirectory fails on one that exists, so
    // a folder planted in advance is never used.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; attempt++) {
        wchar_t name[64];
        swprintf(name, 64, L"Lumvex_Serve-%lu-%u-%lu", GetCurrentProcessId(), ++counter,
                 GetTickCount());
        std::wstring path = std::wstring(temp) + name;
        if (CreateDirectoryW(path.c_str(), nullptr)) {
            m_path = path;
            m_owned = true;
            return;
        }
        m_error = GetLastError();
        if (m_error != ERROR_ALREADY_EXISTS)
            return;
    }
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
    for (int attempt = 0; attempt < 20; attempt++) {
        RemoveTree(m_path);
        if (GetFileAttributesW(m_path.c_str()) == INVALID_FILE_ATTRIBUTES)
            return;
        Sleep(50);
    }
}
