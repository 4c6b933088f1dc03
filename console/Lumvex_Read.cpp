// Lumvex_Read.exe: one read through Lumvex.dll, written to standard output as
// one JSON object, for scripts and programs in any language. The same binding
// and read sequence as the dialog; no window, no display.

#include "card/ByteText.h"
#include "card/ReadCard.h"
#include "console/ConsoleEnd.h"
#include "console/GbkUtf8.h"
#include "console/OutputStream.h"
#include "console/PhotoTarget.h"
#include "console/ReadJson.h"
#include "console/ReadOptions.h"
#include "console/ReadPhoto.h"
#include "reader/DllSearch.h"
#include "reader/ReaderApi.h"

#include <windows.h>

#include <exception>
#include <optional>
#include <string>

namespace {

// A line on standard error, for what the JSON does not carry or a caller
// that reads only the exit code should still see.
void Say(const std::string& line) {
    OutputStream(STD_ERROR_HANDLE).Write("Lumvex_Read: " + line + "\n");
}

std::string ErrorText(DWORD error) {
    return "error " + std::to_string(error);
}

std::wstring FullPath(const char* name) {
    std::wstring relative = WideFromUtf8(name);
    wchar_t full[MAX_PATH];
    DWORD n = GetFullPathNameW(relative.c_str(), MAX_PATH, full, nullptr);
    return n > 0 && n < MAX_PATH ? std::wstring(full, n) : relative;
}

// True when the bound library is our simulated one: it exports a marker
// that the reader maker's library lacks.
bool IsSimulator(const BindOutcome& bind) {
    HMODULE library = GetModuleHandleW(bind.path);
    return library && GetProcAddress(library, kSimulatorMarker);
}

// What --no-paths leaves of a local path: its last component, the file name,
// inside the same text.
const wchar_t* FileNameOf(const wchar_t* path) {
    const wchar_t* name = path;
    for (const wchar_t* c = path; *c; c++) {
        if (*c == L'\\' || *c == L'/' || *c == L':')
            name = c + 1;
    }
    return name;
}

// The "photo" member of a card read; `run` learns whether a --photo file
// was written.
Json TakePhoto(const ReadOptions& options, ReadPhoto& photo, PhotoTarget* target, RunOutcome& run) {
    switch (options.Photo()) {
    case PhotoMode::None:
        photo.Delete();
        return {{"status", "omitted"}};
    case PhotoMode::Base64:
        return PhotoJson(photo.Take());
    case PhotoMode::File:
        break;
    }
    PhotoBytes taken = photo.Take();
    DWORD error = ERROR_SUCCESS;
    if (taken.state == PhotoState::Taken)
        error = target->Write(taken.bytes);
    run.photoNotWritten = taken.state != PhotoState::Taken || error != ERROR_SUCCESS;
    return PhotoFileJson(
        taken, options.NoPaths() ? FileNameOf(options.PhotoPath().c_str()) : options.PhotoPath(),
        error);
}

// --wait-for-go: the bound library's object (--check-library's) on one line,
// then a wait for a line on standard input. False when the input ended
// first: nothing is to be read.
bool SayBoundAndWait(OutputStream& out, const BindOutcome& bind) {
    if (!out.Write(LibraryBoundJson(IsSimulator(bind)).dump() + "\n"))
        return false;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char c = 0;
    DWORD got = 0;
    while (ReadFile(input, &c, 1, &got, nullptr) && got == 1) {
        if (c == '\n')
            return true;
    }
    return false;
}

int Run(int argc, wchar_t** argv) {
    OutputStream out(STD_OUTPUT_HANDLE);
    ReadOptions options;
    if (!options.Parse(argc, argv)) {
        OutputStream(STD_ERROR_HANDLE)
            .Write("Lumvex_Read: " + options.Error() + "\n" + UsageText());
        return static_cast<int>(ReadExit::Usage);
    }
    if (options.Help())
        return out.Write(UsageText()) ? 0 : static_cast<int>(ReadExit::OutputFailed);

    WatchConsoleEnd();
    // An earlier read's photo must not stay under the name: what cannot be
    // deleted is a file this run must not read for.
    std::optional<PhotoTarget> target;
    if (options.Photo() == PhotoMode::File) {
        target.emplace(options.PhotoPath());
        DWORD error = target->Clear();
        if (error != ERROR_SUCCESS) {
            Say("--photo " + Utf8FromWide(options.PhotoPath()) +
                ": the file there could not be deleted (" + ErrorText(error) + "); nothing read");
            return static_cast<int>(ReadExit::Usage);
        }
    }
    // Whatever the outcome, a run leaves no photo behind, as the dialog's
    // read button and its end do.
    ReadPhoto photo(kPhotoFileName);
    photo.Clear();

    Json json;
    RunOutcome run{ReadExit::CardRead};
    BindOutcome bind = BindReaderLibrary();
    if (bind.result != BindResult::Bound) {
        if (options.NoPaths())
            bind.path = FileNameOf(bind.path);
        json = BindFailureJson(bind, g_readerApi);
        run.read = ExitOf(bind.result);
        photo.Delete();
    } else if (options.CheckLibrary()) {
        json = LibraryBoundJson(IsSimulator(bind));
    } else if (options.WaitForGo() && !SayBoundAndWait(out, bind)) {
        // The photo and a --photo file go with their owners' destructors.
        Say("standard input ended before the line that starts the read; nothing read");
        return static_cast<int>(ReadExit::Interrupted);
    } else if (ConsoleEndEvent() >= 0) {
        photo.Delete();
    } else {
        ReadResult result = ReadCard(g_readerApi);
        // The library's photo path: in fields.photo_path and the dump alike.
        if (options.NoPaths())
            CutSlotToFileName(result.record.photoPath, sizeof(result.record.photoPath));
        json = ReadResultJson(result);
        run.read = ExitOf(result.outcome);
        if (result.outcome == ReadOutcome::CardRead)
            json["photo"] = TakePhoto(options, photo, target ? &*target : nullptr, run);
        else
            photo.Delete();
    }
    if (photo.LeftError() != ERROR_SUCCESS) {
        std::wstring path = FullPath(kPhotoFileName);
        json["photo_left"] =
            PhotoLeftJson(options.NoPaths() ? FileNameOf(path.c_str()) : path, photo.LeftError());
        run.photoLeft = true;
        Say("zp.bmp could not be deleted (" + ErrorText(photo.LeftError()) +
            ") and stays: " + Utf8FromWide(path));
    }
    // Only now, with the library done and the photo deleted, may a run that
    // was asked to end go (ConsoleEnd.h).
    long ended = ConsoleEndEvent();
    if (ended >= 0) {
        Say(std::string("ended by ") + ConsoleEndName(ended) + "; no JSON written");
        return static_cast<int>(ReadExit::Interrupted);
    }

    ReadExit code = ExitOf(run);
    json["exit_code"] = static_cast<int>(code);
    if (!out.Write(JsonText(json)))
        return static_cast<int>(ReadExit::OutputFailed);
    if (target)
        target->Keep();
    return static_cast<int>(code);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    // Before anything loads a DLL: none from the current directory or PATH.
    RestrictDllSearch();
    try {
        return Run(argc, argv);
    } catch (const std::exception& failure) {
        // Out of memory, above all. Uncaught, it would end the program through
        // abort(), whose exit code 3 says "no device". The unwinding deleted
        // the photos (ReadPhoto, PhotoTarget); what was built is not told.
        try {
            Say(std::string("unexpected failure: ") + failure.what());
        } catch (const std::exception&) {
        }
        return static_cast<int>(ReadExit::Unexpected);
    }
}
