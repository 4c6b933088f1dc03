// The least a program of your own needs to read a card with reader/ and
// card/: bind Lumvex.dll, run one read, use the record, delete the photo.
// Build it with the two libraries (CMakeLists.txt beside this file) and run
// it with Lumvex.dll beside the exe; it prints a few fields as UTF-8.

#include "card/ByteText.h"
#include "card/CardTexts.h"
#include "card/ReadCard.h"
#include "reader/DllSearch.h"
#include "reader/ReaderApi.h"

#include <windows.h>

#include <cstdio>
#include <string>

// The library's texts are GBK on every system: decode them as code page 936,
// never as the system's ANSI code page (1252 on an English Windows).
static std::string Utf8FromGbk(const char* gbk) {
    int length = static_cast<int>(WholeCharactersLength(gbk));
    int wideLength = MultiByteToWideChar(936, 0, gbk, length, nullptr, 0);
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(936, 0, gbk, length, wide.data(), wideLength);
    int utf8Length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(utf8Length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8.data(), utf8Length, nullptr,
                        nullptr);
    return utf8;
}

int main() {
    // First thing: no DLL that anything loads from now on, the library's own
    // included, comes from the current directory or PATH.
    RestrictDllSearch();
    // Once per process: the table stays filled until the process ends.
    BindResult bound = BindReaderLibrary().result;
    if (bound != BindResult::Bound) {
        fputs(bound == BindResult::LoadFailed ? "Lumvex.dll not found\n"
                                              : "Lumvex.dll lacks entry points\n",
              stderr);
        return 1;
    }

    // The library writes the photo into the current directory: an earlier
    // holder's must not pass for this one's.
    remove(kPhotoFileName);
    // Blocks for as long as the reader takes (about a second for a real one).
    ReadResult result = ReadCard(g_readerApi);
    if (result.outcome != ReadOutcome::CardRead) {
        fputs(result.outcome == ReadOutcome::DeviceNotConnected ? "no reader connected\n"
                                                                : "no card read\n",
              stderr);
        return 1;
    }

    const CardRecord& card = result.record;
    printf("kind: %d\n", static_cast<int>(result.kind));
    printf("name: %s\n", Utf8FromGbk(card.name).c_str());
    printf("id number: %s\n", Utf8FromGbk(card.idNumber).c_str());
    printf("birth: %s\n", Utf8FromGbk(FormatBirthDate(card.birth).c_str()).c_str());
    printf("valid: %s\n",
           Utf8FromGbk(FormatValidity(card.validFrom, card.validUntil).c_str()).c_str());

    // The photo is the holder's: use it (it is a bitmap file), then delete it.
    FILE* photo = fopen(kPhotoFileName, "rb");
    if (photo) {
        fseek(photo, 0, SEEK_END);
        printf("photo: %ld bytes\n", ftell(photo));
        fclose(photo);
    }
    remove(kPhotoFileName);
    return 0;
}
