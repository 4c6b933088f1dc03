#pragma once
// Unpacks a zip whose entries are stored uncompressed, as the release
// package's are, the way a user's unzip tool would lay it out.

#include <string>

// Writes every entry of `zipPath` under `folder`, making the folders the
// names hold; false with `error` set when the zip is not one of that kind or
// an entry's checksum fails.
bool UnpackStoredZip(const std::string& zipPath, const std::string& folder, std::string* error);
