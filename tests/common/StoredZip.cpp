#include "tests/common/StoredZip.h"

#include <windows.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

uint32_t Read32(const std::vector<uint8_t>& data, size_t at) {
    return data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
           static_cast<uint32_t>(data[at + 3]) << 24;
}

uint16_t Read16(const std::vector<uint8_t>& data, size_t at) {
    return static_cast<uint16_t>(data[at] | data[at + 1] << 8);
}

uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

bool Fail(std::string* error, const std::string& what) {
    *error = what;
    return false;
}

// Creates the folders of `name` ("simulator/Lumvex.dll") below `folder`; the
// Windows path of the file.
std::string MakeFolders(const std::string& folder, std::string name) {
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/')) {
        name[slash] = '\\';
        CreateDirectoryA((folder + "\\" + name.substr(0, slash)).c_str(), nullptr);
    }
    return folder + "\\" + name;
}

} // namespace

bool UnpackStoredZip(const std::string& zipPath, const std::string& folder, std::string* error) {
    std::ifstream in(zipPath, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    // The end record is the last 22 bytes of a zip without comment.
    if (data.size() < 22 || Read32(data, data.size() - 22) != 0x06054B50)
        return Fail(error, zipPath + " has no end record of a zip without comment");
    const size_t end = data.size() - 22;
    const unsigned entries = Read16(data, end + 10);
    size_t at = Read32(data, end + 16);
    for (unsigned i = 0; i < entries; i++) {
        if (at + 46 > end || Read32(data, at) != 0x02014B50)
            return Fail(error, "central directory entry " + std::to_string(i) + " is damaged");
        const uint16_t method = Read16(data, at + 10);
        const uint32_t crc = Read32(data, at + 16);
        const uint32_t size = Read32(data, at + 20);
        const uint32_t unpackedSize = Read32(data, at + 24);
        const uint16_t nameLength = Read16(data, at + 28);
        const size_t local = Read32(data, at + 42);
        const std::string name(data.begin() + at + 46, data.begin() + at + 46 + nameLength);
        at += 46 + nameLength + Read16(data, at + 30) + Read16(data, at + 32);

        if (method != 0 || size != unpackedSize)
            return Fail(error, name + " is compressed");
        if (local + 30 > end || Read32(data, local) != 0x04034B50)
            return Fail(error, name + " has no local header");
        const size_t start = local + 30 + Read16(data, local + 26) + Read16(data, local + 28);
        if (start + size > end)
            return Fail(error, name + " runs past the end of the zip");
        if (Crc32(data.data() + start, size) != crc)
            return Fail(error, name + " fails its checksum");

        std::ofstream out(MakeFolders(folder, name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data() + start), size);
        if (!out)
            return Fail(error, "could not write " + name + " into " + folder);
    }
    return true;
}
