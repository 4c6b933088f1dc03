#pragma once
// Ways of keeping the photo's name from being deleted while the old photo
// stays readable, each undone when its object goes.

#include <memory>
#include <string>

class UndeletablePhoto {
  public:
    virtual ~UndeletablePhoto() = default;
};

struct UndeletableWay {
    const char* how;
    std::unique_ptr<UndeletablePhoto> (*make)(const std::string& path);
};

// Held open without delete sharing, read-only, a folder of that name.
extern const UndeletableWay kUndeletableWays[3];
