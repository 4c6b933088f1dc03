#pragma once
// The service's settings: every limit with its default, declared once. The
// command line, the settings file, the usage text and the start-up summary
// all read the one table below. No Windows header: the table tests and the
// fuzz target build it on the host.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The port the service listens on unless told otherwise.
inline constexpr unsigned kDefaultPort = 47300;

struct ServeSettings {
    unsigned port = kDefaultPort;
    // Origins a browser page may read from, each `scheme://host[:port]`.
    std::vector<std::string> allowedOrigins;
    unsigned headerLimit = 8192; // bytes of request line and headers
    unsigned bodyLimit = 1024;   // bytes of request body
    unsigned readTimeout =
        10; // seconds for a whole request to arrive, or a kept-alive connection to idle
    unsigned writeTimeout = 10; // seconds for an answer to leave
    unsigned maxConnections =
        64; // open connections; the oldest waiting for its request is closed for a new one
    unsigned keepAliveRequests = 100; // requests one connection may carry
    unsigned waitMax = 30;            // the longest wait_seconds a read may ask for
    unsigned libraryTimeout = 15;     // seconds one read attempt may take before it is ended
    unsigned queueLength = 4;         // reads that may wait for the reader; more get 409
    std::string workFolder;           // empty: a fresh private folder for each read
    // Plain-http origins on hosts other than this PC's taken all the same.
    bool allowInsecureHttpOrigins = false;
};

enum class SettingKind { Number, Origin, Text, YesNo };

struct SettingInfo {
    const char* name; // the option without its dashes, and the settings file's key
    SettingKind kind;
    unsigned ServeSettings::*number; // Number settings only
    unsigned min, max;
    const char* meaning;
};

inline constexpr SettingInfo kSettings[] = {
    {"port", SettingKind::Number, &ServeSettings::port, 1, 65535,
     "the port on 127.0.0.1 to listen on"},
    {"allow-origin", SettingKind::Origin, nullptr, 0, 0,
     "a site whose pages may read, scheme://host[:port]; repeat for more. https, or http\n"
     "      on localhost, 127.0.0.1 or [::1] only, unless the next setting says yes"},
    {"allow-insecure-http-origins", SettingKind::YesNo, nullptr, 0, 0,
     "yes: take plain-http origins of other hosts too. Anyone on the network path\n"
     "      to such a site can put script into its pages that reads every card placed\n"
     "      (default no)"},
    {"header-limit", SettingKind::Number, &ServeSettings::headerLimit, 512, 65536,
     "bytes of request line and headers (over it: 431)"},
    {"body-limit", SettingKind::Number, &ServeSettings::bodyLimit, 16, 65536,
     "bytes of request body (over it: 413)"},
    {"read-timeout", SettingKind::Number, &ServeSettings::readTimeout, 1, 300,
     "seconds a request may take to arrive, and a kept-alive connection to idle"},
    {"write-timeout", SettingKind::Number, &ServeSettings::writeTimeout, 1, 300,
     "seconds an answer may take to leave"},
    {"max-connections", SettingKind::Number, &ServeSettings::maxConnections, 4, 1024,
     "open connections at once"},
    {"keep-alive-requests", SettingKind::Number, &ServeSettings::keepAliveRequests, 1, 10000,
     "requests one connection may carry"},
    {"wait-max", SettingKind::Number, &ServeSettings::waitMax, 0, 30,
     "the longest wait_seconds a read may ask for"},
    {"library-timeout", SettingKind::Number, &ServeSettings::libraryTimeout, 1, 120,
     "seconds one read attempt may take before it is ended"},
    {"queue-length", SettingKind::Number, &ServeSettings::queueLength, 0, 64,
     "reads that may wait while another runs (more: 409)"},
    {"work-folder", SettingKind::Text, nullptr, 0, 0,
     "the reader's working folder; default: a fresh private one per read"},
};

// A setting's name and value, as given on the command line or in the file.
using SettingValue = std::pair<std::string, std::string>;

// True when `origin` is an origin as a browser sends it: http or https,
// `://`, a lower-case host name, IPv4 address or bracketed IPv6 address, and
// a port only when it is not the scheme's default; no path, no slash at the
// end, no user, no wildcard.
bool IsBrowserOrigin(std::string_view origin);

// True for an origin whose pages anyone on the network path to its site can
// rewrite: plain http to a host other than localhost, 127.0.0.1 or [::1].
bool IsInsecureHttpOrigin(std::string_view origin);

// The check of one allow-origin value, the service's and the installer's:
// an origin as browsers send it, and https or plain http on this PC unless
// `insecureHttpAllowed`. False otherwise; `error` then says why, on one line.
bool CheckOrigin(std::string_view origin, bool insecureHttpAllowed, std::string& error);

// CheckOrigin for each origin of the built settings, under their own
// allow-insecure-http-origins.
bool CheckOrigins(const ServeSettings& settings, std::string& error);

// One warning line for each plain-http origin on the network that the
// settings allow, for the start-up message and the log; empty when none.
std::string OriginWarnings(const ServeSettings& settings);

// What the command line asks for.
struct CommandLine {
    bool help = false;
    bool install = false;
    bool uninstall = false;
    bool service = false; // started by the Service Control Manager (the package's service)
    bool logon = false;   // started at the user's logon (the Run key --install writes)
    // --write-settings FILE: the installer's step. The settings given are
    // checked as the service checks them and written to FILE over the ones
    // it holds; a value may be empty (a property not given: the file's value
    // stays) and allow-origin may list several origins separated by spaces.
    std::string writeSettings;
    // --remove-data FOLDER: the uninstaller's step, the settings and logs in
    // FOLDER removed, then FOLDER.
    std::string removeData;
    std::string settingsFile; // --settings; empty: the file beside the program
    std::vector<SettingValue> settings;
};

// False on a wrong argument; `error` then says which, on one line. Arguments
// are UTF-8, without the program's name.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error);

// The settings file: UTF-8 (a byte order mark is skipped), one `name = value`
// a line, `#` starts a comment line, blank lines are skipped. False on a line
// it does not understand; `error` names the line.
bool ParseSettingsText(std::string_view text, std::vector<SettingValue>& out, std::string& error);

// The defaults, then the file's settings, then the command line's: a number
// given in both is the command line's, and origins given on the command line
// replace the file's list. False on a wrong value; `error` says which. The
// origins' schemes are CheckOrigins' to refuse, once all is known.
bool BuildSettings(const std::vector<SettingValue>& file, const std::vector<SettingValue>& command,
                   ServeSettings& out, std::string& error);

// One line per setting, for the start-up message: `  port  47300`.
std::string DescribeSettings(const ServeSettings& settings);

// The usage text, options and defaults from the table.
std::string UsageText();
