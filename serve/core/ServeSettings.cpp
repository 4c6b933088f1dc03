#include "serve/core/ServeSettings.h"

#include <cstdio>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHex(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f');
}

const SettingInfo* FindSetting(std::string_view name) {
    for (const SettingInfo& info : kSettings) {
        if (name == info.name)
            return &info;
    }
    return nullptr;
}

// A decimal number without sign, leading zeros or spaces, within [min, max].
bool ParseNumber(std::string_view text, unsigned min, unsigned max, unsigned& out) {
    if (text.empty() || text.size() > 6 || (text.size() > 1 && text[0] == '0'))
        return false;
    unsigned value = 0;
    for (char c : text) {
        if (!IsDigit(c))
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < min || value > max)
        return false;
    out = value;
    return true;
}

// A DNS name of lower-case labels, or a dotted IPv4 address.
bool IsHostName(std::string_view host) {
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.back() == '.')
        return false;
    size_t label = 0;
    for (size_t i = 0; i < host.size(); i++) {
        char c = host[i];
        if (c == '.') {
            if (label == 0 || host[i - 1] == '-')
                return false;
            label = 0;
            continue;
        }
        bool letter = (c >= 'a' && c <= 'z') || IsDigit(c) || c == '-';
        if (!letter || (label == 0 && c == '-') || ++label > 63)
            return false;
    }
    return host.back() != '-';
}

// A bracketed IPv6 address as browsers write it: lower-case hex and colons
// (dots for an embedded IPv4 address).
bool IsIpv6Literal(std::string_view host) {
    if (host.size() < 4 || host.front() != '[' || host.back() != ']')
        return false;
    std::string_view inner = host.substr(1, host.size() - 2);
    if (inner.size() > 45 || inner.find(':') == std::string_view::npos)
        return false;
    for (char c : inner) {
        if (!IsHex(c) && c != ':' && c != '.')
            return false;
    }
    return true;
}

std::string Trim(std::string_view text) {
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos)
        return {};
    size_t end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

bool ApplySetting(ServeSettings& settings, const SettingValue& setting, std::string& error) {
    const SettingInfo* info = FindSetting(setting.first);
    if (!info) {
        error = "unknown setting \"" + setting.first + "\"";
        return false;
    }
    switch (info->kind) {
    case SettingKind::Number:
        if (!ParseNumber(setting.second, info->min, info->max, settings.*info->number)) {
            error = setting.first + " takes a whole number from " + std::to_string(info->min) +
                    " to " + std::to_string(info->max) + ", not \"" + setting.second + "\"";
            return false;
        }
        return true;
    case SettingKind::Origin:
        // The scheme waits for CheckOrigins: allow-insecure-http-origins may
        // come later.
        if (!CheckOrigin(setting.second, true, error))
            return false;
        for (const std::string& origin : settings.allowedOrigins) {
            if (origin == setting.second)
                return true;
        }
        settings.allowedOrigins.push_back(setting.second);
        return true;
    case SettingKind::Text:
        if (setting.second.empty()) {
            error = setting.first + " needs a value";
            return false;
        }
        settings.workFolder = setting.second;
        return true;
    case SettingKind::YesNo:
        if (setting.second != "yes" && setting.second != "no") {
            error = setting.first + " takes yes or no, not \"" + setting.second + "\"";
            return false;
        }
        settings.allowInsecureHttpOrigins = setting.second == "yes";
        return true;
    }
    return false;
}

} // namespace

bool IsInsecureHttpOrigin(std::string_view origin) {
    if (!origin.starts_with("http://"))
        return false;
    std::string_view host = origin.substr(7);
    size_t colon = host.rfind(':');
    if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos)
        host = host.substr(0, colon);
    return host != "localhost" && host != "127.0.0.1" && host != "[::1]";
}

bool CheckOrigin(std::string_view origin, bool insecureHttpAllowed, std::string& error) {
    if (!IsBrowserOrigin(origin)) {
        error = "allow-origin takes an origin as browsers send it, scheme://host[:port] with no "
                "path or trailing slash, not \"" +
                std::string(origin) + "\"";
        return false;
    }
    if (IsInsecureHttpOrigin(origin) && !insecureHttpAllowed) {
        error = "allow-origin " + std::string(origin) +
                " refused: a plain-http site on the network can have script put into its pages "
                "by anyone on the way to it (a public Wi-Fi, a router), and that script would "
                "read every card placed; use https, or set allow-insecure-http-origins = yes to "
                "take that risk";
        return false;
    }
    return true;
}

bool CheckOrigins(const ServeSettings& settings, std::string& error) {
    for (const std::string& origin : settings.allowedOrigins) {
        if (!CheckOrigin(origin, settings.allowInsecureHttpOrigins, error))
            return false;
    }
    return true;
}

std::string OriginWarnings(const ServeSettings& settings) {
    std::string text;
    for (const std::string& origin : settings.allowedOrigins) {
        if (IsInsecureHttpOrigin(origin))
            text += "Warning: allow-origin " + origin +
                    " is plain http on the network: anyone on the way to that site can put "
                    "script into its pages that reads every card placed.\n";
    }
    return text;
}

bool IsBrowserOrigin(std::string_view origin) {
    std::string_view rest;
    std::string_view defaultPort;
    if (origin.starts_with("http://")) {
        rest = origin.substr(7);
        defaultPort = "80";
    } else if (origin.starts_with("https://")) {
        rest = origin.substr(8);
        defaultPort = "443";
    } else {
        return false;
    }
    std::string_view host = rest;
    std::string_view port;
    size_t colon = rest.rfind(':');
    if (colon != std::string_view::npos && rest.find(']', colon) == std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        unsigned value = 0;
        if (!ParseNumber(port, 1, 65535, value) || port == defaultPort)
            return false;
    }
    if (host.empty())
        return false;
    return host.front() == '[' ? IsIpv6Literal(host) : IsHostName(host);
}

bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error) {
    // The installer passes its properties as they are, given or not.
    bool writing = false;
    for (const std::string& arg : args)
        writing = writing || arg == "--write-settings";
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h" || arg == "/?") {
            out.help = true;
            continue;
        }
        if (arg == "--install" || arg == "--uninstall") {
            (arg == "--install" ? out.install : out.uninstall) = true;
            continue;
        }
        if (arg == "--service" || arg == "--logon") {
            (arg == "--service" ? out.service : out.logon) = true;
            continue;
        }
        std::string name = arg.starts_with("--") ? arg.substr(2) : std::string();
        if (name != "settings" && name != "write-settings" && name != "remove-data" &&
            !FindSetting(name)) {
            error = "unknown argument \"" + arg + "\"";
            return false;
        }
        if (i + 1 >= args.size() || (args[i + 1].empty() && !writing)) {
            error = arg + " needs a value";
            return false;
        }
        const std::string& value = args[++i];
        if (name == "write-settings") {
            if (!out.writeSettings.empty() || value.empty()) {
                error = "--write-settings takes one file";
                return false;
            }
            out.writeSettings = value;
            continue;
        }
        if (name == "remove-data") {
            out.removeData = value;
            continue;
        }
        if (writing && name == "allow-origin") {
            size_t begin = 0;
            while ((begin = value.find_first_not_of(' ', begin)) != std::string::npos) {
                size_t end = value.find(' ', begin);
                out.settings.emplace_back(name, value.substr(begin, end - begin));
                begin = end;
            }
            continue;
        }
        if (value.empty())
            continue;
        if (name == "settings") {
            if (!out.settingsFile.empty()) {
                error = "--settings may be given once";
                return false;
            }
            out.settingsFile = value;
            continue;
        }
        out.settings.emplace_back(name, value);
    }
    if (out.install && out.uninstall) {
        error = "--install and --uninstall may not be given together";
        return false;
    }
    int modes =
        out.install + out.uninstall + out.service + out.logon + writing + !out.removeData.empty();
    if (modes > 1) {
        error = "--install, --uninstall, --service, --logon, --write-settings and --remove-data "
                "exclude each other";
        return false;
    }
    if (writing && !out.settingsFile.empty()) {
        error = "--write-settings writes the file it names: --settings does not go with it";
        return false;
    }
    if ((out.install || out.uninstall) && (!out.settings.empty() || !out.settingsFile.empty())) {
        error = "--install and --uninstall take no settings: the service started at logon "
                "reads Lumvex_Serve.settings beside the program";
        return false;
    }
    return true;
}

bool ParseSettingsText(std::string_view text, std::vector<SettingValue>& out, std::string& error) {
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    unsigned lineNumber = 0;
    while (!text.empty()) {
        lineNumber++;
        size_t end = text.find('\n');
        std::string line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line[0] == '#')
            continue;
        size_t equals = line.find('=');
        std::string name =
            equals == std::string::npos ? std::string() : Trim(line.substr(0, equals));
        if (name.empty() || !FindSetting(name)) {
            error = "line " + std::to_string(lineNumber) + ": not a setting (name = value)";
            return false;
        }
        out.emplace_back(name, Trim(std::string_view(line).substr(equals + 1)));
    }
    return true;
}

bool BuildSettings(const std::vector<SettingValue>& file, const std::vector<SettingValue>& command,
                   ServeSettings& out, std::string& error) {
    ServeSettings settings;
    for (const SettingValue& setting : file) {
        if (!ApplySetting(settings, setting, error)) {
            error = "settings file: " + error;
            return false;
        }
    }
    bool originsCleared = false;
    for (const SettingValue& setting : command) {
        if (setting.first == "allow-origin" && !originsCleared) {
            settings.allowedOrigins.clear();
            originsCleared = true;
        }
        if (!ApplySetting(settings, setting, error))
            return false;
    }
    out = settings;
    return true;
}

std::string DescribeSettings(const ServeSettings& settings) {
    std::string text;
    char line[200];
    for (const SettingInfo& info : kSettings) {
        switch (info.kind) {
        case SettingKind::Number:
            snprintf(line, sizeof(line), "  %-20s %u\n", info.name, settings.*info.number);
            text += line;
            break;
        case SettingKind::Origin:
            if (settings.allowedOrigins.empty())
                text += "  allow-origin         (none: every browser page is refused)\n";
            for (const std::string& origin : settings.allowedOrigins) {
                text += "  allow-origin         " + origin;
                text += IsInsecureHttpOrigin(origin) ? "  (plain http on the network: insecure)\n"
                                                     : "\n";
            }
            break;
        case SettingKind::YesNo:
            snprintf(line, sizeof(line), "  %-20s %s\n", info.name,
                     settings.allowInsecureHttpOrigins ? "yes" : "no");
            text += line;
            break;
        case SettingKind::Text:
            snprintf(line, sizeof(line), "  %-20s ", info.name);
            text += line;
            text += settings.workFolder.empty() ? "(a fresh private folder per read)"
                                                : settings.workFolder;
            text += "\n";
            break;
        }
    }
    return text;
}

std::string UsageText() {
    std::string text =
        "Usage: Lumvex_Serve [--port N] [--allow-origin ORIGIN]... [--settings FILE] [--NAME "
        "VALUE]...\n"
        "       Lumvex_Serve --install | --uninstall | --help\n"
        "\n"
        "Serves card reads to the web pages of the sites allowed, on 127.0.0.1 only:\n"
        "POST /v1/read (with the header Lumvex-Client) and GET /v1/status.\n"
        "\n";
    ServeSettings defaults;
    char line[200];
    for (const SettingInfo& info : kSettings) {
        const char* value = info.kind == SettingKind::Origin  ? "ORIGIN"
                            : info.kind == SettingKind::Text  ? "FOLDER"
                            : info.kind == SettingKind::YesNo ? "yes|no"
                                                              : "N";
        snprintf(line, sizeof(line), "  --%s %s\n      ", info.name, value);
        text += line;
        text += info.meaning;
        if (info.kind == SettingKind::Number) {
            snprintf(line, sizeof(line), " (default %u)", defaults.*info.number);
            text += line;
        }
        text += "\n";
    }
    text += "  --settings FILE\n"
            "      read the settings from FILE instead of Lumvex_Serve.settings beside the\n"
            "      program: UTF-8, one `NAME = VALUE` a line, # for comments; the command\n"
            "      line wins\n"
            "  --install    start the service at this user's logon (the Run key), with\n"
            "               no window and its log in %LOCALAPPDATA%\\Lumvex\\Lumvex_Serve.log\n"
            "  --uninstall  no longer start it at logon\n"
            "  --help       show this text\n"
            "  --service    run as the Windows service the installer sets up (its settings\n"
            "               and log in %ProgramData%\\Lumvex); --logon: as --install starts it\n"
            "  --write-settings FILE\n"
            "      check the settings given as the service checks them and write them to\n"
            "      FILE over the ones it holds (the installer's step); allow-origin may list\n"
            "      several origins separated by spaces\n"
            "  --remove-data FOLDER\n"
            "      remove the settings and logs in FOLDER, then FOLDER (the uninstaller's step)\n"
            "\n"
            "Exit codes: 0 done, 1 failed (the port taken, say), 2 wrong arguments.\n";
    return text;
}
