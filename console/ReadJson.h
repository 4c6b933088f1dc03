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

// The exit code of a read. The program reads only with a bound library, so a
// table found incomplete is a binding that lacked entry points.
ReadExit ExitOf(ReadOutcome outcome);

// The exit code of a binding that failed.
ReadExit ExitOf(BindResult bind);

// A binding that failed: the outcome and, when entry points are missing,
// their names as the table in `api` shows them.
Json BindFailureJson(BindResult bind, const ReaderApi& api);

// --check-library when the library bound: {"outcome": "library_bound", ...}.
Json LibraryBoundJson();

// A read: the outcome, the commands' statuses and, for a card, its kind,
// fields, the dialog's texts and every getter's status. The photo is added
// by the caller.
Json ReadResultJson(const ReadResult& result);

// The "photo" member: the bytes as base64, or why there are none.
Json PhotoJson(const PhotoBytes& photo);
// The same when the photo went to the file `path` (--photo); `writeError` is
// ERROR_SUCCESS when it was written whole.
Json PhotoFileJson(const PhotoBytes& photo, const std::wstring& path, DWORD writeError);

// The text the program writes: the object, indented, and a line end. Every
// string in it is UTF-8 already.
std::string JsonText(const Json& json);
