#pragma once
// The photo file the library writes into the working directory during a
// read. It is deleted before the read, so that an earlier card's photo never
// passes for this one's, and again once it has been read: nothing stays.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// A card photo is about 38 KB; a file far larger is no photo, and is not read
// into memory.
constexpr size_t kPhotoLimit = 4u << 20;

enum class PhotoState {
    Taken,      // bytes holds the whole file
    Missing,    // the read left no file
    Stale,      // a file from before the read could not be deleted: not trusted
    TooLarge,   // over kPhotoLimit; size says how large
    Unreadable, // something of that name that could not be read; error says why
    Refused,    // bytes the dialog's photo parser refuses: not handed over; reason says why
};

struct PhotoBytes {
    PhotoState state = PhotoState::Missing;
    std::vector<unsigned char> bytes;
    uint64_t size = 0;
    DWORD error = 0;
    const char* reason = nullptr; // Refused: PhotoRefusal's word
};

class ReadPhoto {
  public:
    explicit ReadPhoto(const char* path) : m_path(path) {}
    // However the run ends, an exception's unwinding included.
    ~ReadPhoto() { DeleteFileA(m_path); }
    ReadPhoto(const ReadPhoto&) = delete;
    ReadPhoto& operator=(const ReadPhoto&) = delete;

    // Before the read: deletes the file. What cannot be deleted is remembered,
    // and nothing of that name is trusted after the read.
    void Clear();

    // After the read: the file's bytes when the dialog's photo parser takes
    // them (PhotoBitmap.h), then the file deleted.
    PhotoBytes Take();

    // After the read, when the photo is not wanted.
    void Delete();

    // After Take or Delete: ERROR_SUCCESS when nothing of the name stays,
    // otherwise why it could not be deleted.
    DWORD LeftError() const { return m_leftError; }

  private:
    PhotoBytes ReadBytes() const;

    const char* m_path;
    bool m_stale = false;
    DWORD m_leftError = ERROR_SUCCESS;
};
