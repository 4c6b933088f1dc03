#include "ui/PhotoFile.h"

#include "toolkit/CImage.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// GDI+ makes a 32-bit bitmap of any photo: 64 MB at this size, where a card
// photo needs 50 KB. A header may claim gigabytes.
constexpr uint64_t kMaxPixels = 16u << 20;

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

uint32_t Read32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t Read16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Whether a file that starts as a bitmap holds all the pixels its headers
// promise, in a size fit for a photo. GDI+ under Wine keeps a bitmap file
// open when its decoding fails halfway, and the next read could then
// neither delete it nor get a new one. Anything else goes to GDI+ as it is.
bool IsWholeBitmapOrOther(const char* path) {
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size = {};
    // The file header (14 bytes) and the info header's first 24 bytes.
    unsigned char head[38] = {};
    DWORD got = 0;
    BOOL ok = GetFileSizeEx(file, &size) && ReadFile(file, head, sizeof(head), &got, nullptr);
    CloseHandle(file);
    if (!ok)
        return false;
    if (got < 2 || memcmp(head, "BM", 2) != 0)
        return true;
    if (got < sizeof(head))
        return false;

    const uint32_t pixelsOffset = Read32(head + 10);
    const uint32_t infoSize = Read32(head + 14);
    int64_t width, height;
    uint16_t bitCount;
    uint32_t compression = BI_RGB;
    uint32_t imageSize = 0;
    if (infoSize == sizeof(BITMAPCOREHEADER)) {
        width = Read16(head + 18);
        height = Read16(head + 20);
        bitCount = Read16(head + 24);
    } else if (infoSize >= sizeof(BITMAPINFOHEADER)) {
        width = static_cast<int32_t>(Read32(head + 18));
        height = static_cast<int32_t>(Read32(head + 22));
        bitCount = Read16(head + 28);
        compression = Read32(head + 30);
        imageSize = Read32(head + 34);
    } else {
        return false;
    }
    if (height < 0)
        height = -height; // top-down rows
    if (width <= 0 || height <= 0 || bitCount == 0 || bitCount > 32 ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPixels)
        return false;
    // Uncompressed rows are padded to four bytes; compressed data states its size.
    uint64_t pixelsSize = compression == BI_RGB || compression == BI_BITFIELDS
                              ? (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4 * height
                              : imageSize;
    return pixelsSize > 0 && pixelsOffset + pixelsSize <= static_cast<uint64_t>(size.QuadPart);
}

} // namespace

void PhotoFile::Delete() {
    m_leftOver = remove(m_path) != 0 &&
                 GetFileAttributesExA(m_path, GetFileExInfoStandard, &m_left) != FALSE;
}

bool PhotoFile::MayHoldNewPhoto() const {
    if (!m_leftOver)
        return true;
    WIN32_FILE_ATTRIBUTE_DATA now = {};
    if (!GetFileAttributesExA(m_path, GetFileExInfoStandard, &now))
        return false;
    return !SameFile(m_left, now);
}

HBITMAP PhotoFile::Load() const {
    if (!MayHoldNewPhoto() || !IsWholeBitmapOrOther(m_path))
        return nullptr;
    CImage image;
    image.Load(m_path);
    return image.Detach();
}
