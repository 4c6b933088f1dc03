// Lumvex_Serve.exe: the card read for the web pages of the sites the owner
// allowed, over HTTP on 127.0.0.1 only. Each read is the console reader's,
// run as a child beside this program; see serve/README.md.

#include "console/GbkUtf8.h"
#include "reader/DllSearch.h"
#include "serve/HttpServer.h"
#include "serve/ReadQueue.h"
#include "serve/RunAtLogon.h"
#include "serve/WorkFolder.h"
#include "serve/core/ServeSettings.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kSettingsFileName[] = L"Lumvex_Serve.settings";
constexpr wchar_t kReaderFileName[] = L"Lumvex_Read.exe";
// A settings file is a few lines; anything much larger is not one.
constexpr DWORD kSettingsFileLimit = 64 * 1024;

enum Exit { kDone = 0, kFailed = 1, kUsage = 2 };

// Messages go out as UTF-8 bytes, so that a path with Chinese in it is the
// same bytes whatever the console's code page.
void Say(FILE* stream, const std::string& text) {
    fwrite(text.data(), 1, text.size(), stream);
    fflush(stream);
}

int Usage(const std::string& error) {
    Say(stderr, "Lumvex_Serve: " + error + "\n" + UsageText());
    return kUsage;
}

std::wstring ProgramFolder(std::wstring& exePath) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    exePath = path;
    return path.substr(0, path.find_last_of(L"\\/"));
}

enum class FileRead { Read, Missing, Failed };

// The whole file as UTF-8 text; `error` says why not.
FileRead ReadSettingsFile(const std::wstring& path, std::string& text, std::string& error) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD failed = GetLastError();
        if (failed == ERROR_FILE_NOT_FOUND || failed == ERROR_PATH_NOT_FOUND)
            return FileRead::Missing;
        error = "cannot open the settings file " + Utf8FromWide(path) + " (Win32 error " +
                std::to_string(failed) + ")";
        return FileRead::Failed;
    }
    LARGE_INTEGER size = {};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart <= kSettingsFileLimit;
    DWORD got = 0;
    text.resize(ok ? static_cast<size_t>(size.QuadPart) : 0);
    ok = ok && ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &got, nullptr) &&
         got == text.size();
    CloseHandle(file);
    if (!ok) {
        error = "cannot read the settings file " + Utf8FromWide(path) + " (over 64 KB?)";
        return FileRead::Failed;
    }
    if (!text.empty() && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                             static_cast<int>(text.size()), nullptr, 0) == 0) {
        error = "the settings file " + Utf8FromWide(path) + " is not UTF-8";
        return FileRead::Failed;
    }
    return FileRead::Read;
}

ReadQueue* g_reads = nullptr;

// Ctrl+C, the console closed, the session ending: a read running is ended
// and its folder removed before the process goes.
BOOL WINAPI OnConsoleEvent(DWORD) {
    if (g_reads)
        g_reads->Stop();
    ExitProcess(kDone);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    RestrictDllSearch();
    std::vector<std::string> args;
    for (int i = 1; i < argc; i++)
        args.push_back(Utf8FromWide(argv[i]));
    CommandLine command;
    std::string error;
    if (!ParseCommandLine(args, command, error))
        return Usage(error);
    if (command.help) {
        Say(stdout, UsageText());
        return kDone;
    }

    std::wstring exePath;
    std::wstring folder = ProgramFolder(exePath);
    if (command.install || command.uninstall) {
        std::string said;
        bool done = command.install ? InstallRunAtLogon(exePath, said) : UninstallRunAtLogon(said);
        Say(done ? stdout : stderr, (done ? "" : "Lumvex_Serve: ") + said + "\n");
        return done ? kDone : kFailed;
    }

    std::wstring settingsPath = command.settingsFile.empty() ? folder + L"\\" + kSettingsFileName
                                                             : WideFromUtf8(command.settingsFile);
    std::string fileText;
    FileRead read = ReadSettingsFile(settingsPath, fileText, error);
    if (read == FileRead::Failed || (read == FileRead::Missing && !command.settingsFile.empty()))
        return Usage(read == FileRead::Failed ? error
                                              : "no settings file " + Utf8FromWide(settingsPath));
    std::vector<SettingValue> fileSettings;
    if (!ParseSettingsText(fileText, fileSettings, error))
        return Usage("settings file " + Utf8FromWide(settingsPath) + ": " + error);
    ServeSettings settings;
    if (!BuildSettings(fileSettings, command.settings, settings, error))
        return Usage(error);

    // Inherited by every reader child: a library that crashes ends its
    // process at once instead of waiting on an error box nobody sees.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);

    ReadQueue reads(settings, folder + L"\\" + kReaderFileName);
    HttpServer server(settings, reads);
    if (!server.Listen(error)) {
        Say(stderr, "Lumvex_Serve: " + error + "\n");
        return kFailed;
    }

    // The process id, so that an operator (or a test) can tell this copy's
    // private read folders, Lumvex_Serve-<id>-*, from another's.
    Say(stdout,
        "Lumvex_Serve " LUMVEX_VERSION " (process " + std::to_string(GetCurrentProcessId()) +
            "), settings (" +
            (read == FileRead::Read ? "from " + Utf8FromWide(settingsPath) + " and the command line"
                                    : std::string("the command line's and defaults")) +
            "):\n" + DescribeSettings(settings));
    if (settings.allowedOrigins.empty())
        Say(stdout, "No site is allowed: every browser page is refused (programs on this PC may "
                    "still read). To allow a site, start with --allow-origin https://site.example "
                    "or add the line \"allow-origin = https://site.example\" to " +
                        Utf8FromWide(settingsPath) + ".\n");
    if (GetFileAttributesW((folder + L"\\" + kReaderFileName).c_str()) == INVALID_FILE_ATTRIBUTES)
        Say(stdout, "Lumvex_Read.exe is not beside this program: every read will fail.\n");

    g_reads = &reads;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    WorkFolder::RemoveLeftovers();
    reads.Start();
    char listening[96];
    snprintf(listening, sizeof(listening), "Listening on http://127.0.0.1:%u\n", settings.port);
    Say(stdout, listening);
    server.Run();
    return kDone;
}
