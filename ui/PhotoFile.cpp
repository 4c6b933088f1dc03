/*
 * Delete notes the state of a file it could not remove, and Load compares against that note, so
 * Delete has to come before the read.
 */
#include "ui/PhotoFile.h"

#include "toolkit/CImage.h"

#include <cstdio>

namespace {

bool SameFileTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// The last access time is left out: reading the file would change it.
bool SameFile(const WIN32_FILE_ATTRIBUTE_DATA& a, const WIN32_FILE_ATTRIBUTE_DATA& b) {
    return a.dwFileAttributes == b.dwFileAttributes &&
           SameFileTime(a.ftCreationTime, b.ftCreationTime) &&
           SameFileTime(a.ftLastWriteTime, b.ftLastWriteTime) &&
           a.nFileSizeHigh == b.nFileSizeHigh && a.nFileSizeLow == b.nFileSizeLow;
}

} // namespace

void PhotoFile::Delete() {
    // remove returns 0 on success, so attributes are fetched only after a failure; for a missing
    // file that fails too, and m_leftOver stays false.
    m_leftOver = remove(m_path) != 0 &&
                 GetFileAttributesExA(m_path, GetFileExInfoStandard, &m_left) != FALSE;
}

bool PhotoFile::MayHoldNewPhoto() const {
    if (!m_leftOver)
        return true;
    WIN32_FILE_ATTRIBUTE_DATA now = {};
    // The leftover has vanished or cannot be queried: nothing to load.
    if (!GetFileAttributesExA(m_path, GetFileExInfoStandard, &now))
        return false;
    return !SameFile(m_left, now);
}

HBITMAP PhotoFile::Load() const {
    if (!MayHoldNewPhoto())
        return nullptr;
    CImage image;
    image.Load(m_path);
    return image.Detach();
}
