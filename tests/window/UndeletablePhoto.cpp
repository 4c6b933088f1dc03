#include "tests/window/UndeletablePhoto.h"

#include <windows.h>

namespace {

// Held open by another program that lets others read it but not delete it.
class HeldOpen : public UndeletablePhoto {
  public:
    explicit HeldOpen(const std::string& path)
        : file_(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldOpen() override {
        if (file_ != INVALID_HANDLE_VALUE)
            CloseHandle(file_);
    }

  private:
    HANDLE file_;
};

class ReadOnly : public UndeletablePhoto {
  public:
    explicit ReadOnly(const std::string& path) : path_(path) {
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    }
    ~ReadOnly() override { SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL); }

  private:
    std::string path_;
};

// A folder where the photo was: neither the program nor the library can put
// a file there, and there is nothing to load.
class FolderInstead : public UndeletablePhoto {
  public:
    explicit FolderInstead(const std::string& path) : path_(path) {
        DeleteFileA(path.c_str());
        CreateDirectoryA(path.c_str(), nullptr);
    }
    ~FolderInstead() override { RemoveDirectoryA(path_.c_str()); }

  private:
    std::string path_;
};

template <class Way> std::unique_ptr<UndeletablePhoto> Make(const std::string& path) {
    return std::make_unique<Way>(path);
}

} // namespace

const UndeletableWay kUndeletableWays[3] = {
    {"held open without delete sharing", Make<HeldOpen>},
    {"read-only", Make<ReadOnly>},
    {"a folder of that name", Make<FolderInstead>},
};
