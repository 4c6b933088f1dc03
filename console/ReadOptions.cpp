#include "console/ReadOptions.h"

#include "console/GbkUtf8.h"
#include "console/ReadExit.h"
#include "console/ReadPhoto.h"

#include <cstdio>

bool ReadOptions::Fail(const std::string& error) {
    m_error = error;
    return false;
}

bool ReadOptions::Parse(int argc, const wchar_t* const* argv) {
    bool photoSet = false;
    for (int i = 1; i < argc; i++) {
        std::wstring arg = argv[i];
        if (arg == L"--help" || arg == L"-h" || arg == L"/?") {
            m_help = true;
        } else if (arg == L"--check-library") {
            m_checkLibrary = true;
        } else if (arg == L"--no-paths") {
            m_noPaths = true;
        } else if (arg == L"--wait-for-go") {
            m_waitForGo = true;
        } else if (arg == L"--photo" || arg == L"--no-photo") {
            if (photoSet)
                return Fail("--photo and --no-photo may be given once, and not both");
            photoSet = true;
            if (arg == L"--no-photo") {
                m_photo = PhotoMode::None;
                continue;
            }
            if (i + 1 >= argc || argv[i + 1][0] == L'\0')
                return Fail("--photo needs the name of the file to write the photo to");
            // An option where the name should be is a mistake, never a name.
            if (argv[i + 1][0] == L'-')
                return Fail("--photo needs a file name, not \"" + Utf8FromWide(argv[i + 1]) +
                            "\" (a name that starts with - is given as .\\-name)");
            m_photo = PhotoMode::File;
            m_photoPath = argv[++i];
        } else {
            return Fail("unknown argument \"" + Utf8FromWide(arg) + "\"");
        }
    }
    if (m_checkLibrary && m_waitForGo)
        return Fail("--check-library and --wait-for-go may not be given together");
    return true;
}

std::string UsageText() {
    std::string text = "Usage: Lumvex_Read [--photo FILE | --no-photo] [--no-paths] [--wait-for-go]\n"
                       "       Lumvex_Read --check-library [--no-paths]\n"
                       "       Lumvex_Read --help\n"
                       "\n"
                       "Reads one card through Lumvex.dll and writes one JSON object to standard\n"
                       "output, in UTF-8 without a byte order mark.\n"
                       "\n"
                       "  --photo FILE  write the photo (zp.bmp's bytes) to FILE instead of\n"
                       "                putting it into the JSON as base64. FILE is deleted\n"
                       "                before the read; afterwards it holds this read's whole\n"
                       "                photo (exit code 0 or 7), or it does not exist\n"
                       "  --no-photo    leave the photo out\n"
                       "  --check-library  bind Lumvex.dll and read nothing: the outcome\n"
                       "                \"library_bound\" (exit code 0), or the binding's failure\n"
                       "  --no-paths    every path the JSON would carry (the library's photo\n"
                       "                path, photo_left, load_failure, --photo FILE) cut to\n"
                       "                its file name, for a caller that hands the JSON on\n"
                       "  --wait-for-go  bind Lumvex.dll, write --check-library's object on one\n"
                       "                line, and read once a line arrives on standard input;\n"
                       "                its end unread ends the run without a read (exit code 9);\n"
                       "                a binding that fails is answered at once, as a read is\n"
                       "  --help        show this text\n"
                       "\n"
                       "The photo zp.bmp that the library writes into the current directory is\n"
                       "deleted before the read and once it has been read, also when the run is\n"
                       "ended by Ctrl+C or the console's closing; one that cannot be deleted is\n"
                       "named in \"photo_left\" and on standard error.";
    char line[160];
    snprintf(line, sizeof(line),
             " A photo over %u bytes\nis not read (photo status \"too_large\").\n",
             static_cast<unsigned>(kPhotoLimit));
    text += line;
    text += "A photo the dialog would not show (no whole, plain bitmap) is not handed\n"
            "over (photo status \"refused\"): no base64, no FILE.\n";
    text += "\nExit codes (the JSON's \"exit_code\" is the same):\n";
    for (const ReadExitInfo& info : kReadExits) {
        snprintf(line, sizeof(line), "%3d  %-21s %s\n", static_cast<int>(info.code),
                 info.outcome ? info.outcome : "", info.meaning);
        text += line;
    }
    text += "A run with more than one of them ends with the first of 10, 9, 8, then\n"
            "the read's own (3 to 6), 7, 1, 0.\n";
    return text;
}
