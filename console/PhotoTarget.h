#pragma once
// The file --photo names. It is deleted before the read, so that an earlier
// read's photo never stays under its name, and afterwards holds this read's
// whole photo or does not exist: the photo goes into a temporary file in the
// same folder, which is renamed over the name only once it is complete.

#include <windows.h>

#include <string>
#include <vector>

class PhotoTarget {
  public:
    explicit PhotoTarget(const std::wstring& path) : m_path(path) {}
    // Unless kept: a run that ends without telling of the photo (output failed,
    // interrupted, unexpected failure) leaves no file of it.
    ~PhotoTarget();
    PhotoTarget(const PhotoTarget&) = delete;
    PhotoTarget& operator=(const PhotoTarget&) = delete;

    // Before the read. ERROR_SUCCESS when nothing of the name exists now; a
    // missing folder is no error here (the write will say it).
    DWORD Clear();

    // ERROR_SUCCESS when the name holds all the bytes; otherwise nothing of
    // this run is under the name, and no temporary file is left.
    DWORD Write(const std::vector<unsigned char>& bytes);

    // Once the JSON that tells of the file was written.
    void Keep() { m_keep = true; }

  private:
    std::wstring m_path;
    bool m_written = false;
    bool m_keep = false;
};
