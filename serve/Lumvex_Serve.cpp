// Lumvex_Serve.exe: the card read for the web pages of the sites the owner
// allowed, over HTTP on 127.0.0.1 only. Each read is the console reader's,
// run as a child beside this program; see serve/README.md.
//
// One program, three ways to run, one server: by hand from a console (the
// log on that console), at the user's logon from the Run key (--logon, the
// log in a file of the user's), or as the Windows service the package
// installs (--service, settings and log in %ProgramData%\Lumvex). It is a
// GUI-subsystem program, so that Windows opens no console for it at logon;
// started from a console, it writes to that console.

#include "console/GbkUtf8.h"
#include "reader/DllSearch.h"
#include "serve/HttpServer.h"
#include "serve/PreparedReader.h"
#include "serve/ReadQueue.h"
#include "serve/RunAtLogon.h"
#include "serve/ServeLog.h"
#include "serve/SettingsFile.h"
#include "serve/WindowsService.h"
#include "serve/WorkFolder.h"
#include "serve/core/ServeSettings.h"

#include <windows.h>

#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kSettingsFileName[] = L"Lumvex_Serve.settings";
constexpr wchar_t kLogFileName[] = L"Lumvex_Serve.log";
constexpr wchar_t kReaderFileName[] = L"Lumvex_Read.exe";

enum Exit { kDone = 0, kFailed = 1, kUsage = 2 };

// How this copy runs; the status answer's `mode`.
enum class Mode { Console, Logon, Service };

const char* ModeName(Mode mode) {
    switch (mode) {
    case Mode::Service:
        return "service";
    case Mode::Logon:
        return "logon";
    case Mode::Console:
        break;
    }
    return "console";
}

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

// A GUI-subsystem program started from a console gets no standard handles
// of its own: it takes its parent's console, as a console program would
// have. Redirected handles (a pipe, a file) are kept as they are.
void UseParentConsole() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if ((out && out != INVALID_HANDLE_VALUE) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    FILE* ignored = nullptr;
    freopen_s(&ignored, "CONOUT$", "w", stdout);
    freopen_s(&ignored, "CONOUT$", "w", stderr);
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

// A known folder with "\Lumvex" added; empty when Windows has none.
std::wstring LumvexFolder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    std::wstring folder;
    if (SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path) == S_OK)
        folder = std::wstring(path) + L"\\Lumvex";
    CoTaskMemFree(path);
    return folder;
}

// What Serve needs that differs between the modes.
struct Run {
    Mode mode = Mode::Console;
    CommandLine command;
    std::wstring exePath;
    std::wstring folder; // the program's
};

Run g_run;
ServeLog g_log;

ReadQueue* g_reads = nullptr;
HttpServer* g_server = nullptr;

// Ctrl+C, the console closed, the session ending: a read running is ended
// and its folder removed before the process goes.
BOOL WINAPI OnConsoleEvent(DWORD) {
    g_log.Event("Stopped: the console was closed or Ctrl+C pressed\n");
    if (g_reads)
        g_reads->Stop();
    g_log.Stop();
    ExitProcess(kDone);
}

void OnServiceStop() {
    g_log.Event("Stopping: the Service Control Manager asked\n");
    if (g_reads)
        g_reads->Stop();
    if (g_server)
        g_server->Stop();
}

// Where the log goes: the console (or what the output is redirected to) by
// hand, a file in the other modes. False when the file cannot be opened;
// `error` says why.
bool StartLog(Mode mode, std::string& error) {
    if (mode == Mode::Console) {
        g_log.StartStream(GetStdHandle(STD_OUTPUT_HANDLE));
        return true;
    }
    std::wstring folder =
        LumvexFolder(mode == Mode::Service ? FOLDERID_ProgramData : FOLDERID_LocalAppData);
    if (folder.empty()) {
        error = "no folder for the log";
        return false;
    }
    // The service's Log folder the package made, with its access; a user's
    // own folder made here.
    if (mode == Mode::Service)
        folder += L"\\Log";
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring path = folder + L"\\" + kLogFileName;
    if (!g_log.StartFile(path, error)) {
        error += ": " + Utf8FromWide(path);
        return false;
    }
    return true;
}

// A refusal to start: on the console by hand, in the log otherwise.
int Refuse(int exitCode, const std::string& error) {
    if (g_run.mode == Mode::Console && exitCode == kUsage)
        return Usage(error);
    if (g_run.mode == Mode::Console) {
        Say(stderr, "Lumvex_Serve: " + error + "\n");
        return exitCode;
    }
    g_log.Event("Refused to start: " + error + "\n");
    g_log.Stop();
    return exitCode;
}

// The server, whatever the mode: the settings, the log, the reader queue
// and the listener, then requests until the end.
int Serve() {
    const Mode mode = g_run.mode;
    std::string error;
    if (!StartLog(mode, error)) {
        if (mode == Mode::Console)
            return Refuse(kFailed, error);
        // Nowhere to say it but the caller: the Service Control Manager's
        // event, or nothing at logon.
        return kFailed;
    }
    if (mode == Mode::Service) {
        DWORD failed = NO_ERROR;
        if (!WindowsService::SetFailureActions(failed))
            g_log.Event("The restart after a failure could not be set (Win32 error " +
                        std::to_string(failed) + ")\n");
    }

    const CommandLine& command = g_run.command;
    std::wstring settingsPath =
        !command.settingsFile.empty()
            ? WideFromUtf8(command.settingsFile)
            : (mode == Mode::Service ? LumvexFolder(FOLDERID_ProgramData) : g_run.folder) + L"\\" +
                  kSettingsFileName;
    std::string fileText;
    FileRead read = ReadSettingsFile(settingsPath, fileText, error);
    if (read == FileRead::Failed || (read == FileRead::Missing && !command.settingsFile.empty()))
        return Refuse(kUsage, read == FileRead::Failed
                                  ? error
                                  : "no settings file " + Utf8FromWide(settingsPath));
    std::vector<SettingValue> fileSettings;
    if (!ParseSettingsText(fileText, fileSettings, error))
        return Refuse(kUsage, "settings file " + Utf8FromWide(settingsPath) + ": " + error);
    ServeSettings settings;
    if (!BuildSettings(fileSettings, command.settings, settings, error))
        return Refuse(kUsage, error);
    if (!CheckOrigins(settings, error)) {
        // Its one line alone: the usage text would not say what to do about it.
        if (mode == Mode::Console) {
            Say(stderr, "Lumvex_Serve: " + error + "\n");
            return kUsage;
        }
        return Refuse(kUsage, error);
    }

    // Inherited by every reader child: a library that crashes ends its
    // process at once instead of waiting on an error box nobody sees.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);

    PreparedReader runs(g_run.folder + L"\\" + kReaderFileName, WideFromUtf8(settings.workFolder));
    ReadQueue reads(settings, runs, ModeName(mode), g_log);
    HttpServer server(settings, reads, g_log);
    if (!server.Listen(error))
        return Refuse(kFailed, error);

    // The process id, so that an operator (or a test) can tell this copy's
    // private read folders, Lumvex_Serve-<id>-*, from another's.
    g_log.Event(
        std::string("Lumvex_Serve " LUMVEX_VERSION " (process ") +
        std::to_string(GetCurrentProcessId()) + "), mode " + ModeName(mode) + ", settings (" +
        (read == FileRead::Read ? "from " + Utf8FromWide(settingsPath) + " and the command line"
                                : std::string("the command line's and defaults")) +
        "):\n" + DescribeSettings(settings) + OriginWarnings(settings));
    if (settings.allowedOrigins.empty())
        g_log.Event("No site is allowed: every browser page is refused (programs on this PC may "
                    "still read). To allow a site, start with --allow-origin https://site.example "
                    "or add the line \"allow-origin = https://site.example\" to " +
                    Utf8FromWide(settingsPath) + ".\n");
    if (GetFileAttributesW((g_run.folder + L"\\" + kReaderFileName).c_str()) ==
        INVALID_FILE_ATTRIBUTES)
        g_log.Event("Lumvex_Read.exe is not beside this program: every read will fail.\n");

    g_reads = &reads;
    g_server = &server;
    if (mode == Mode::Service)
        WindowsService::Running(OnServiceStop);
    else
        SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    WorkFolder::RemoveLeftovers();
    reads.Start();
    char listening[96];
    snprintf(listening, sizeof(listening), "Listening on http://127.0.0.1:%u\n", settings.port);
    g_log.Event(listening);
    server.Run();
    g_reads = nullptr;
    g_server = nullptr;
    reads.Stop();
    g_log.Event("Stopped\n");
    g_log.Stop();
    return kDone;
}

// The installer's step: the settings given (the package's properties) over
// those of the file, checked as the service checks them, written back.
int WriteSettings(const CommandLine& command) {
    std::wstring path = WideFromUtf8(command.writeSettings);
    std::wstring folder = path.substr(0, path.find_last_of(L"\\/"));
    std::string error, text;
    std::vector<SettingValue> file;
    // One line on what is wrong: the installer's log shows the command.
    ServeSettings settings;
    if (ReadSettingsFile(path, text, error) == FileRead::Failed ||
        !ParseSettingsText(text, file, error) ||
        !BuildSettings(file, command.settings, settings, error) ||
        !CheckOrigins(settings, error)) {
        Say(stderr, "Lumvex_Serve: " + error + "\n");
        return kUsage;
    }
    if (!PrepareDataFolder(folder, error)) {
        Say(stderr, "Lumvex_Serve: " + error + "\n");
        return kFailed;
    }
    std::string out = "# Lumvex_Serve's settings, written by its installer from the properties\r\n"
                      "# PORT and ALLOW_ORIGIN. Administrators may change them; the service\r\n"
                      "# reads them when it starts.\r\n";
    // A setting given replaces the file's of that name; the rest stay.
    for (const SettingValue& setting : file) {
        bool replaced = false;
        for (const SettingValue& given : command.settings)
            replaced = replaced || given.first == setting.first;
        if (!replaced)
            out += setting.first + " = " + setting.second + "\r\n";
    }
    for (const SettingValue& setting : command.settings)
        out += setting.first + " = " + setting.second + "\r\n";
    if (!WriteSettingsFile(path, out, error)) {
        Say(stderr, "Lumvex_Serve: " + error + "\n");
        return kFailed;
    }
    Say(stdout, "Lumvex_Serve: settings written to " + command.writeSettings + ":\n" +
                    DescribeSettings(settings));
    return kDone;
}

// The uninstaller's step: what the service and the installer wrote in the
// folder, by name, then the folder. Nothing else of anyone's is removed.
int RemoveData(const std::wstring& folder) {
    const wchar_t* files[] = {L"\\Lumvex_Serve.settings", L"\\Lumvex_Serve.settings.new",
                              L"\\Log\\Lumvex_Serve.log", L"\\Log\\Lumvex_Serve.log.1"};
    for (const wchar_t* file : files)
        DeleteFileW((folder + file).c_str());
    RemoveDirectoryW((folder + L"\\Log").c_str());
    if (!RemoveDirectoryW(folder.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        Say(stderr, "Lumvex_Serve: " + Utf8FromWide(folder) + " stays: it holds files not ours\n");
        return kFailed;
    }
    return kDone;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    RestrictDllSearch();
    std::vector<std::string> args;
    for (int i = 1; i < argc; i++)
        args.push_back(Utf8FromWide(argv[i]));
    CommandLine& command = g_run.command;
    std::string error;
    bool parsed = ParseCommandLine(args, command, error);
    if (!command.service && !command.logon)
        UseParentConsole();
    if (!parsed)
        return Usage(error);
    if (command.help) {
        Say(stdout, UsageText());
        return kDone;
    }
    if (!command.writeSettings.empty())
        return WriteSettings(command);
    if (!command.removeData.empty())
        return RemoveData(WideFromUtf8(command.removeData));

    g_run.folder = ProgramFolder(g_run.exePath);
    if (command.install || command.uninstall) {
        std::string said;
        bool done =
            command.install ? InstallRunAtLogon(g_run.exePath, said) : UninstallRunAtLogon(said);
        Say(done ? stdout : stderr, (done ? "" : "Lumvex_Serve: ") + said + "\n");
        return done ? kDone : kFailed;
    }
    if (command.service) {
        g_run.mode = Mode::Service;
        return WindowsService::Dispatch(Serve) ? kDone : kFailed;
    }
    g_run.mode = command.logon ? Mode::Logon : Mode::Console;
    return Serve();
}
