#include "console/ReadPhoto.h"

#include "card/PhotoBitmap.h"

namespace {

bool Absent(const char* path) {
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
        return false;
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

} // namespace

// Whether the name is gone is asked afterwards, whatever the delete said: a
// file another program holds open may only be marked for deletion, and stay.
void ReadPhoto::Clear() {
    DeleteFileA(m_path);
    m_stale = !Absent(m_path);
}

void ReadPhoto::Delete() {
    DWORD error = DeleteFileA(m_path) ? ERROR_DELETE_PENDING : GetLastError();
    m_leftError = Absent(m_path) ? ERROR_SUCCESS : error;
}

PhotoBytes ReadPhoto::Take() {
    PhotoBytes photo;
    if (m_stale)
        photo.state = PhotoState::Stale;
    else
        photo = ReadBytes();
    Delete();
    // The same policy as the dialog's: what it would not show is no photo to
    // hand over, whatever a caller would make of the bytes.
    if (photo.state == PhotoState::Taken) {
        photo.reason = PhotoRefusal(photo.bytes.data(), photo.bytes.size());
        if (photo.reason) {
            photo.state = PhotoState::Refused;
            photo.bytes.clear();
        }
    }
    return photo;
}

PhotoBytes ReadPhoto::ReadBytes() const {
    PhotoBytes photo;
    HANDLE file =
        CreateFileA(m_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        photo.error = GetLastError();
        bool absent = photo.error == ERROR_FILE_NOT_FOUND || photo.error == ERROR_PATH_NOT_FOUND;
        photo.state = absent ? PhotoState::Missing : PhotoState::Unreadable;
        return photo;
    }
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file, &size)) {
        photo.state = PhotoState::Unreadable;
        photo.error = GetLastError();
        CloseHandle(file);
        return photo;
    }
    photo.size = static_cast<uint64_t>(size.QuadPart);
    if (photo.size > kPhotoLimit) {
        photo.state = PhotoState::TooLarge;
        CloseHandle(file);
        return photo;
    }
    // One byte more than the file's size, to see its end; a file that grew
    // meanwhile is read on, up to one byte past the limit.
    photo.bytes.resize(static_cast<size_t>(photo.size) + 1);
    size_t got = 0;
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file, photo.bytes.data() + got, static_cast<DWORD>(photo.bytes.size() - got),
                      &n, nullptr)) {
            photo.state = PhotoState::Unreadable;
            photo.error = GetLastError();
            photo.bytes.clear();
            CloseHandle(file);
            return photo;
        }
        if (n == 0)
            break;
        got += n;
        if (got < photo.bytes.size())
            continue;
        if (got > kPhotoLimit)
            break;
        size_t larger = photo.bytes.size() * 2;
        photo.bytes.resize(larger < kPhotoLimit + 1 ? larger : kPhotoLimit + 1);
    }
    CloseHandle(file);
    photo.size = got;
    if (got > kPhotoLimit) {
        photo.state = PhotoState::TooLarge;
        photo.bytes.clear();
        return photo;
    }
    photo.bytes.resize(got);
    photo.state = PhotoState::Taken;
    return photo;
}
