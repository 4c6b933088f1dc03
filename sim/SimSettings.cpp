#include "sim/SimSettings.h"

#include "sim/SimLog.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

template <typename Value> struct Named {
    const char* name;
    Value value;
};

constexpr Named<SimCard> kCardNames[] = {
    {"rotate", SimCard::Rotate},           {"resident", SimCard::Resident},
    {"fingerprint", SimCard::Fingerprint}, {"foreign", SimCard::Foreign},
    {"permit", SimCard::Permit},
};

constexpr Named<SimFault> kFaultNames[] = {
    {"none", SimFault::None},
    {"nodevice", SimFault::NoDevice},
    {"nocard", SimFault::NoCard},
    {"nophoto", SimFault::NoPhoto},
    {"earlyphoto", SimFault::EarlyPhoto},
    {"pump", SimFault::Pump},
    {"nonul", SimFault::NoNul},
    {"badbytes", SimFault::BadBytes},
    {"limits", SimFault::Limits},
    {"emptyphoto", SimFault::EmptyPhoto},
    {"cutphoto", SimFault::CutPhoto},
    {"textphoto", SimFault::TextPhoto},
    {"widephoto", SimFault::WidePhoto},
    {"hugephoto", SimFault::HugePhoto},
    {"folderphoto", SimFault::FolderPhoto},
    {"pngphoto", SimFault::PngPhoto},
    {"gifphoto", SimFault::GifPhoto},
    {"tiffphoto", SimFault::TiffPhoto},
    {"crash", SimFault::Crash},
    {"hang", SimFault::Hang},
    {"hangload", SimFault::HangLoad},
};

template <typename Value, size_t N>
bool FindName(const Named<Value> (&names)[N], std::string_view text, Value& value) {
    for (const Named<Value>& entry : names) {
        if (text == entry.name) {
            value = entry.value;
            return true;
        }
    }
    return false;
}

// Appends ", " and `item` (only `item` first) to the list in `out`, as far as
// it fits; `used` is the list's length.
void AppendToList(char* out, size_t size, size_t& used, const char* item) {
    int n = snprintf(out + used, size - used, "%s%s", used ? ", " : "", item);
    if (n > 0)
        used = std::min(used + static_cast<size_t>(n), size - 1);
}

template <typename Value, size_t N>
void ListNames(const Named<Value> (&names)[N], char* out, size_t size) {
    size_t used = 0;
    out[0] = '\0';
    for (const Named<Value>& entry : names)
        AppendToList(out, size, used, entry.name);
}

bool ApplyCard(SimSettings& settings, std::string_view value) {
    return FindName(kCardNames, value, settings.card);
}

bool ApplyFault(SimSettings& settings, std::string_view value) {
    return FindName(kFaultNames, value, settings.fault);
}

void ListCards(char* out, size_t size) {
    ListNames(kCardNames, out, size);
}

void ListFaults(char* out, size_t size) {
    ListNames(kFaultNames, out, size);
}

// A whole number of milliseconds, at most kMaxSimDelayMs.
bool ApplyDelay(SimSettings& settings, std::string_view value) {
    if (value.empty() || value.size() > 5)
        return false;
    unsigned delay = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return false;
        delay = delay * 10 + static_cast<unsigned>(c - '0');
    }
    if (delay > kMaxSimDelayMs)
        return false;
    settings.delayMs = delay;
    return true;
}

void DescribeDelay(char* out, size_t size) {
    snprintf(out, size, "whole milliseconds from 0 to %u", kMaxSimDelayMs);
}

// Every setting, by its variable and its control-file word. A new setting is a
// row here and a field of SimSettings; finding and reporting come with it.
struct Setting {
    const char* variable;
    const char* word; // in the control file as <word>=<value>
    bool (*apply)(SimSettings& settings, std::string_view value);
    void (*describe)(char* out, size_t size); // the values it takes, for a complaint
};

constexpr Setting kSettings[] = {
    {"LUMVEX_SIM_CARD", "card", ApplyCard, ListCards},
    {"LUMVEX_SIM_FAULT", "fault", ApplyFault, ListFaults},
    {"LUMVEX_SIM_DELAY", "delay", ApplyDelay, DescribeDelay},
};

// Collects the settings and whether every value and word was understood.
struct Loading {
    SimSettings settings;
    bool understood = true;
    bool quiet = false;
};

// `what` is the variable or word as given, `where` empty or " in the control
// file ...", `problem` what is wrong with it.
void Complain(Loading& loading, std::string_view what, const char* where, const char* problem) {
    if (!loading.quiet)
        SimComplain("%.*s%s: %s; Open answers -1 as with no device", static_cast<int>(what.size()),
                    what.data(), where, problem);
    loading.understood = false;
}

void ComplainAboutValue(Loading& loading, const Setting& setting, std::string_view what,
                        const char* where) {
    char values[256];
    setting.describe(values, sizeof(values));
    char problem[320];
    snprintf(problem, sizeof(problem), "not a value it takes (%s; exact case)", values);
    Complain(loading, what, where, problem);
}

// Through the process environment, not the C runtime's copy taken when we
// were loaded: a caller may change the variables between reads. An empty
// variable counts as unset.
void ApplyVariable(Loading& loading, const Setting& setting) {
    char value[MAX_PATH];
    DWORD length = GetEnvironmentVariableA(setting.variable, value, sizeof(value));
    if (length == 0)
        return;
    if (length >= sizeof(value)) {
        Complain(loading, setting.variable, "", "longer than any value it takes");
        return;
    }
    if (setting.apply(loading.settings, value))
        return;
    char what[MAX_PATH + 64];
    snprintf(what, sizeof(what), "%s=%s", setting.variable, value);
    ComplainAboutValue(loading, setting, what, "");
}

void ApplyWord(Loading& loading, std::string_view word, const char* path) {
    char where[MAX_PATH + 32];
    snprintf(where, sizeof(where), " in the control file %s", path);
    size_t equals = word.find('=');
    for (const Setting& setting : kSettings) {
        if (equals == std::string_view::npos || word.substr(0, equals) != setting.word)
            continue;
        if (!setting.apply(loading.settings, word.substr(equals + 1)))
            ComplainAboutValue(loading, setting, word, where);
        return;
    }
    char words[192] = "";
    size_t used = 0;
    for (const Setting& setting : kSettings) {
        char item[32];
        snprintf(item, sizeof(item), "%s=<value>", setting.word);
        AppendToList(words, sizeof(words), used, item);
    }
    char problem[256];
    snprintf(problem, sizeof(problem), "not a word it takes (%s)", words);
    Complain(loading, word, where, problem);
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A missing control file is no complaint: it leaves the variables in charge.
void ApplyControlFile(Loading& loading) {
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("LUMVEX_SIM_CONTROL", path, sizeof(path));
    if (length == 0 || length >= sizeof(path))
        return;
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    // A few words: anything past the first kilobyte is ignored.
    char text[1024];
    DWORD size = 0;
    BOOL ok = ReadFile(file, text, sizeof(text), &size, nullptr);
    CloseHandle(file);
    if (!ok)
        return;

    DWORD pos = 0;
    while (pos < size) {
        while (pos < size && IsSpace(text[pos]))
            pos++;
        DWORD start = pos;
        while (pos < size && !IsSpace(text[pos]))
            pos++;
        if (pos > start)
            ApplyWord(loading, std::string_view(text + start, pos - start), path);
    }
}

} // namespace

SimSettings LoadSimSettings(bool quiet) {
    Loading loading;
    loading.quiet = quiet;
    for (const Setting& setting : kSettings)
        ApplyVariable(loading, setting);
    ApplyControlFile(loading);
    if (!loading.understood)
        loading.settings.fault = SimFault::NoDevice;
    return loading.settings;
}
