#pragma once
// Where the console reader's texts leave GBK: the library's bytes become
// UTF-8 for the JSON, decoded with code page 936 whatever the system's.

#include "card/ByteText.h"

#include <string>
#include <string_view>

struct Utf8Text {
    std::string text;
    // False when some byte began no GBK character: each such byte became
    // U+FFFD and the decoding went on at the next byte.
    bool validGbk;
};

Utf8Text Utf8FromGbk(ByteRun gbk);

std::string Utf8FromWide(std::wstring_view wide);
std::wstring WideFromUtf8(std::string_view utf8);

// Two lower-case hex digits per byte: the bytes of a text that was not GBK.
std::string HexBytes(ByteRun bytes);
