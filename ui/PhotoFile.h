#pragma once
// The photo file the library writes into the working directory during a read.
// Every read deletes it first, and the program deletes it as it ends; between
// reads it stays for anyone checking the reader. When the delete fails and
// something of that name is left, it may be an earlier card's photo: it
// counts as this read's photo only if the library demonstrably wrote the
// file again.

#include <windows.h>

class PhotoFile {
  public:
    explicit PhotoFile(const char* path) : m_path(path) {}

    // Deletes the file; a missing file or a failed delete is not an error.
    void Delete();

    // The photo of the read since Delete as a bitmap for the caller to
    // delete; null when there is none to trust or it is not a whole, plain
    // bitmap of a photo's size (ParsePhotoBitmap). The file is read once.
    HBITMAP Load() const;

  private:
    // Whether what the name holds now may be the photo of the read since
    // Delete: anything, when the delete left nothing; otherwise only a file
    // whose size or times differ from what was left.
    bool MayHoldNewPhoto() const;

    const char* m_path;
    bool m_leftOver = false;
    WIN32_FILE_ATTRIBUTE_DATA m_left = {};
};
