// Lumvex_Read.exe: one read through Lumvex.dll, written to standard output as
// one JSON object, for scripts and programs in any language. The same binding
// and read sequence as the dialog; no window, no display.

#include "card/ReadCard.h"
#include "console/OutputStream.h"
#include "console/ReadJson.h"
#include "console/ReadOptions.h"
#include "console/ReadPhoto.h"
#include "reader/DllSearch.h"
#include "reader/ReaderApi.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

// ERROR_SUCCESS when all the bytes reached the file.
DWORD WriteWholeFile(const std::wstring& path, const std::vector<unsigned char>& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    DWORD error = ERROR_SUCCESS;
    size_t at = 0;
    while (at < bytes.size()) {
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &written,
                       nullptr)) {
            error = GetLastError();
            break;
        }
        at += written;
    }
    if (!CloseHandle(file) && error == ERROR_SUCCESS)
        error = GetLastError();
    return error;
}

int Finish(OutputStream& out, const Json& json, ReadExit code) {
    if (!out.Write(JsonText(json)))
        return static_cast<int>(ReadExit::OutputFailed);
    return static_cast<int>(code);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    // Before anything loads a DLL: none from the current directory or PATH.
    RestrictDllSearch();
    OutputStream out(STD_OUTPUT_HANDLE);
    ReadOptions options;
    if (!options.Parse(argc, argv)) {
        OutputStream(STD_ERROR_HANDLE)
            .Write("Lumvex_Read: " + options.Error() + "\n" + UsageText());
        return static_cast<int>(ReadExit::Usage);
    }
    if (options.Help())
        return out.Write(UsageText()) ? 0 : static_cast<int>(ReadExit::OutputFailed);

    // Whatever the outcome, a run leaves no photo behind, as the dialog's
    // read button and its end do.
    ReadPhoto photo(kPhotoFileName);
    photo.Clear();
    BindResult bind = BindReaderLibrary();
    if (bind != BindResult::Bound)
        return Finish(out, BindFailureJson(bind, g_readerApi), ExitOf(bind));
    if (options.CheckLibrary())
        return Finish(out, LibraryBoundJson(), ReadExit::CardRead);

    ReadResult result = ReadCard(g_readerApi);
    Json json = ReadResultJson(result);
    ReadExit code = ExitOf(result.outcome);
    if (result.outcome != ReadOutcome::CardRead) {
        photo.Delete();
        return Finish(out, json, code);
    }

    switch (options.Photo()) {
    case PhotoMode::None:
        photo.Delete();
        json["photo"] = {{"status", "omitted"}};
        break;
    case PhotoMode::Base64:
        json["photo"] = PhotoJson(photo.Take());
        break;
    case PhotoMode::File: {
        PhotoBytes taken = photo.Take();
        DWORD error = ERROR_SUCCESS;
        if (taken.state == PhotoState::Taken)
            error = WriteWholeFile(options.PhotoPath(), taken.bytes);
        json["photo"] = PhotoFileJson(taken, options.PhotoPath(), error);
        if (error != ERROR_SUCCESS)
            code = ReadExit::OutputFailed;
        break;
    }
    }
    return Finish(out, json, code);
}
