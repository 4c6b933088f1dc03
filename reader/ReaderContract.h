#pragma once
// What we send to Lumvex.dll and what we rely on getting back.

#include <cstddef>
#include <cstdint>

// Command codes sent through UCommand1.
enum class ReaderCommand : uint8_t {
    Open = 0x41,
    Close = 0x42,
    PreRead = 0x43,
    Read = 0x49,
};

// Open answers this when the device is connected. Read answers the card kind,
// whose first code happens to be the same number.
constexpr int32_t kOpenConnected = 62171;

// The three integers passed by address with every command of one read. The
// library gives them no meaning we rely on; they are fixed for every read.
constexpr int32_t kCommandArg1 = 0;
constexpr int32_t kCommandArg2 = 8811;
constexpr int32_t kCommandArg3 = 9986;

// Buffer widths we hand to getters, the terminating NUL included.
constexpr size_t kGetterWidth = 250;
constexpr size_t kVersionWidth = 32;
constexpr size_t kAuthDepWidth = 256;

// The photo the library writes into the working directory during a read.
constexpr char kPhotoFileName[] = "zp.bmp";

// Call shapes. x64 has a single calling convention, so none is spelled out.
using ReaderCommandFn = int32_t (*)(uint8_t* command, int32_t* arg1, int32_t* arg2, int32_t* arg3);
using ReaderGetterFn = int32_t (*)(char* buffer);
