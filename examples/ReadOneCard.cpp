// The least a program of your own needs to read a card with reader/ and
// card/: bind Lumvex.dll, run one read, use the record, check and delete the
// photo. Build it with the two libraries (CMakeLists.txt beside this file)
// and run it with Lumvex.dll beside the exe.
//
// What it prints is UTF-8, for another program or a pipe: `read_one_card >
// card.txt`, or Python's subprocess with the output decoded as UTF-8. A
// console shows bytes in its own code page, so on a Chinese Windows (code
// page 936) the names come out garbled unless the console is switched to
// UTF-8 first: `chcp 65001` in cmd, or SetConsoleOutputCP(CP_UTF8) in the
// program. To show Chinese on any console, write UTF-16 with WriteConsoleW,
// as console/OutputStream.cpp does.
//
// Exit status: 0 a card was read, its photo checked and deleted; 1 no card
// read; 2 a card was read but a zp.bmp stays in the folder (an earlier one
// that could not be deleted, or this one).

#include "card/ByteText.h"
#include "card/CardTexts.h"
#include "card/PhotoBitmap.h"
#include "card/ReadCard.h"
#include "reader/DllSearch.h"
#include "reader/ReaderApi.h"

#include <windows.h>

#include <cstdio>
#include <optional>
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

// Deletes the file and says whether its name is gone. Asked afterwards, not
// taken from the delete: a file another program holds open may be only
// marked for deletion, and a read-only folder keeps its files.
static bool DeletePhoto() {
    DeleteFileA(kPhotoFileName);
    return GetFileAttributesA(kPhotoFileName) == INVALID_FILE_ATTRIBUTES &&
           GetLastError() == ERROR_FILE_NOT_FOUND;
}

// The photo's layout, by the one parser of the photo's headers, or nothing
// when there is no file or it is not a whole bitmap of a photo's size.
static std::optional<PhotoLayout> CheckPhoto(uint64_t* size) {
    HANDLE file = CreateFileA(kPhotoFileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    LARGE_INTEGER fileSize = {};
    uint8_t head[kPhotoHeadBytes];
    DWORD got = 0;
    bool read = GetFileSizeEx(file, &fileSize) && ReadFile(file, head, sizeof(head), &got, nullptr);
    CloseHandle(file);
    if (!read)
        return std::nullopt;
    *size = static_cast<uint64_t>(fileSize.QuadPart);
    return ParsePhotoBitmap(head, got, *size);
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

    // The library writes the photo into the current directory. An earlier
    // holder's must not pass for this one's: when it cannot be deleted, no
    // zp.bmp after the read is trusted (the library may have written none).
    bool earlierPhotoGone = DeletePhoto();
    // Blocks for as long as the reader takes (about a second for a real one).
    ReadResult result = ReadCard(g_readerApi);

    // The photo is the holder's: check it while it is there, then delete it,
    // whatever the read's outcome.
    uint64_t photoSize = 0;
    std::optional<PhotoLayout> photo;
    if (earlierPhotoGone && result.outcome == ReadOutcome::CardRead)
        photo = CheckPhoto(&photoSize);
    bool photoGone = DeletePhoto();
    if (!photoGone)
        fputs("zp.bmp could not be deleted: delete it before the next read\n", stderr);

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
    if (!earlierPhotoGone)
        printf("photo: refused, an earlier zp.bmp could not be deleted\n");
    else if (photo)
        printf("photo: %d x %d, %llu bytes\n", photo->width,
               photo->height < 0 ? -photo->height : photo->height,
               static_cast<unsigned long long>(photoSize));
    else
        printf("photo: none, or not a bitmap of a photo\n");
    return photoGone ? 0 : 2;
}
