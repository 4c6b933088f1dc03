#pragma once
// The JSON object the console reader writes for one read. Keys are stable
// English names; every text is the library's GBK decoded to UTF-8.

#include "card/ReadCard.h"
#include "console/ReadExit.h"
#include "console/ReadPhoto.h"
#include "reader/ReaderApi.h"

#include <nlohmann/json.hpp>

#include <string>

using Json = nlohmann::ordered_json;

// The media type of every photo handed over: the dialog's parser takes
// bitmaps only.
constexpr char kPhotoMediaType[] = "image/bmp";

// The exit code of a read. The program reads only with a bound library, so a
// table found incomplete is a binding that lacked entry points.
ReadExit ExitOf(ReadOutcome outcome);

// The exit code of a binding that failed.
ReadExit ExitOf(BindResult bind);

// What became of a run before its JSON is written.
struct RunOutcome {
    ReadExit read;                // ExitOf the binding or the read
    bool photoLeft = false;       // zp.bmp could not be deleted
    bool photoNotWritten = false; // --photo: the file holds no photo of this read
};

// The run's one exit status, which its JSON carries: the read's failure
// first (what the caller must fix), then a photo left behind, then a --photo
// file not written. An output that fails, an interruption and an unexpected
// failure come after the JSON is built and override it (Lumvex_Read.cpp).
ReadExit ExitOf(const RunOutcome& run);

// A binding that failed: the outcome and, when the library did not load, why
// and which file; when entry points are missing, their names as the table in
// `api` shows them.
Json BindFailureJson(const BindOutcome& bind, const ReaderApi& api);

// --check-library when the library bound: {"outcome": "library_bound", ...},
// and whether it is our simulated one.
Json LibraryBoundJson(bool simulator);

// A read: the outcome, the commands' statuses and, for a card, its kind,
// fields, the typed values a form can use ("card"), the dialog's texts and
// every getter's status. The photo is added by the caller.
Json ReadResultJson(const ReadResult& result);

// The "photo" member: the bytes as base64, or why there are none.
Json PhotoJson(const PhotoBytes& photo);
// The same when the photo went to the file `path` (--photo); `writeError` is
// ERROR_SUCCESS when it was written whole.
Json PhotoFileJson(const PhotoBytes& photo, const std::wstring& path, DWORD writeError);

// The "photo_left" member: the full path of a zp.bmp that stays and the
// Win32 error that kept it.
Json PhotoLeftJson(const std::wstring& path, DWORD error);

// The text the program writes: the object, indented, and a line end. Every
// string in it is UTF-8 already.
std::string JsonText(const Json& json);
