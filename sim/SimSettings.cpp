#include "sim/SimSettings.h"

#include <windows.h>

#include <cstring>

namespace {

struct CardName {
    const char* name;
    SimCard card;
};

constexpr CardName kCardNames[] = {
    {"rotate", SimCard::Rotate},           {"resident", SimCard::Resident},
    {"fingerprint", SimCard::Fingerprint}, {"foreign", SimCard::Foreign},
    {"permit", SimCard::Permit},
};

struct FaultName {
    const char* name;
    SimFault fault;
};

constexpr FaultName kFaultNames[] = {
    {"none", SimFault::None},
    {"nodevice", SimFault::NoDevice},
    {"nocard", SimFault::NoCard},
    {"nophoto", SimFault::NoPhoto},
    {"nonul", SimFault::NoNul},
    {"badbytes", SimFault::BadBytes},
    {"limits", SimFault::Limits},
    {"emptyphoto", SimFault::EmptyPhoto},
    {"cutphoto", SimFault::CutPhoto},
    {"textphoto", SimFault::TextPhoto},
    {"widephoto", SimFault::WidePhoto},
    {"hugephoto", SimFault::HugePhoto},
    {"folderphoto", SimFault::FolderPhoto},
};

// The value is a run of `length` bytes, not NUL-terminated.
void ApplyCard(SimSettings& settings, const char* value, size_t length) {
    for (const CardName& entry : kCardNames) {
        if (strlen(entry.name) == length && memcmp(entry.name, value, length) == 0)
            settings.card = entry.card;
    }
}

void ApplyFault(SimSettings& settings, const char* value, size_t length) {
    for (const FaultName& entry : kFaultNames) {
        if (strlen(entry.name) == length && memcmp(entry.name, value, length) == 0)
            settings.fault = entry.fault;
    }
}

// A whole number of milliseconds, at most kMaxSimDelayMs.
void ApplyDelay(SimSettings& settings, const char* value, size_t length) {
    if (length == 0 || length > 5)
        return;
    unsigned delay = 0;
    for (size_t i = 0; i < length; i++) {
        if (value[i] < '0' || value[i] > '9')
            return;
        delay = delay * 10 + static_cast<unsigned>(value[i] - '0');
    }
    if (delay <= kMaxSimDelayMs)
        settings.delayMs = delay;
}

// Through the process environment, not the C runtime's copy taken when we
// were loaded: a caller may change the variables between reads.
bool ReadVariable(const char* name, char* value, DWORD size) {
    DWORD len = GetEnvironmentVariableA(name, value, size);
    return len > 0 && len < size;
}

void ApplyWord(SimSettings& settings, const char* word, size_t length) {
    static const char kCardKey[] = "card=";
    static const char kFaultKey[] = "fault=";
    static const char kDelayKey[] = "delay=";
    const size_t cardKeyLength = sizeof(kCardKey) - 1;
    const size_t faultKeyLength = sizeof(kFaultKey) - 1;
    const size_t delayKeyLength = sizeof(kDelayKey) - 1;
    if (length >= cardKeyLength && memcmp(word, kCardKey, cardKeyLength) == 0)
        ApplyCard(settings, word + cardKeyLength, length - cardKeyLength);
    else if (length >= faultKeyLength && memcmp(word, kFaultKey, faultKeyLength) == 0)
        ApplyFault(settings, word + faultKeyLength, length - faultKeyLength);
    else if (length >= delayKeyLength && memcmp(word, kDelayKey, delayKeyLength) == 0)
        ApplyDelay(settings, word + delayKeyLength, length - delayKeyLength);
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void ApplyControlFile(SimSettings& settings, const char* path) {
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
            ApplyWord(settings, text + start, pos - start);
    }
}

} // namespace

SimSettings LoadSimSettings() {
    SimSettings settings;
    char value[MAX_PATH];
    if (ReadVariable("LUMVEX_SIM_CARD", value, sizeof(value)))
        ApplyCard(settings, value, strlen(value));
    if (ReadVariable("LUMVEX_SIM_FAULT", value, sizeof(value)))
        ApplyFault(settings, value, strlen(value));
    if (ReadVariable("LUMVEX_SIM_DELAY", value, sizeof(value)))
        ApplyDelay(settings, value, strlen(value));
    if (ReadVariable("LUMVEX_SIM_CONTROL", value, sizeof(value)))
        ApplyControlFile(settings, value);
    return settings;
}
