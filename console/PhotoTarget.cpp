#include "console/PhotoTarget.h"

namespace {

bool IsAbsence(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// ERROR_SUCCESS when all the bytes reached the disk; otherwise the file this
// created is gone again.
DWORD WriteNewFile(const std::wstring& path, const std::vector<unsigned char>& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    DWORD error = ERROR_SUCCESS;
    size_t at = 0;
    while (at < bytes.size() && error == ERROR_SUCCESS) {
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &written,
                       nullptr))
            error = GetLastError();
        else if (written == 0)
            error = ERROR_WRITE_FAULT;
        at += written;
    }
    // On the disk before the rename, so that a crash leaves the old state or
    // the whole file, never a renamed file with its end missing.
    if (error == ERROR_SUCCESS && !FlushFileBuffers(file))
        error = GetLastError();
    if (!CloseHandle(file) && error == ERROR_SUCCESS)
        error = GetLastError();
    if (error != ERROR_SUCCESS)
        DeleteFileW(path.c_str());
    return error;
}

} // namespace

PhotoTarget::~PhotoTarget() {
    if (m_written && !m_keep)
        DeleteFileW(m_path.c_str());
}

// Whether the name is gone is asked afterwards, whatever the delete said: a
// file another program holds open may only be marked for deletion, and stay.
DWORD PhotoTarget::Clear() {
    DWORD error = DeleteFileW(m_path.c_str()) ? ERROR_DELETE_PENDING : GetLastError();
    if (GetFileAttributesW(m_path.c_str()) == INVALID_FILE_ATTRIBUTES && IsAbsence(GetLastError()))
        return ERROR_SUCCESS;
    return error;
}

DWORD PhotoTarget::Write(const std::vector<unsigned char>& bytes) {
    // Beside the name, so that the rename stays on one volume and cannot
    // become a copy; the process id keeps two runs apart.
    wchar_t suffix[32];
    swprintf(suffix, sizeof(suffix) / sizeof(suffix[0]), L".%lu.tmp", GetCurrentProcessId());
    std::wstring temporary = m_path + suffix;
    DWORD error = WriteNewFile(temporary, bytes);
    if (error != ERROR_SUCCESS)
        return error;
    if (!MoveFileExW(temporary.c_str(), m_path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
        DeleteFileW(temporary.c_str());
        return error;
    }
    m_written = true;
    return ERROR_SUCCESS;
}
