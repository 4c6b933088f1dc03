// The exported entry points of the simulated reader library. Every name comes
// from the one entry-point list; which of them a DLL exports is decided by the
// .def file it is linked with.

#include "reader/ReaderEntryPoints.h"
#include "sim/SampleCards.h"
#include "sim/SimLog.h"
#include "sim/SimPhoto.h"
#include "sim/SimSettings.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace {

// Statuses of our own choosing for what the contract leaves open.
constexpr int32_t kNoDevice = -1;
constexpr int32_t kNoCard = 0;
constexpr int32_t kDone = 1;
constexpr int32_t kGetterEmpty = 0;
constexpr int32_t kGetterFilled = 1;

// Under `nonul` every getter fills its whole buffer with this character's two
// GBK bytes and leaves no NUL.
constexpr char kFillCharacter[] = "填";
static_assert(sizeof(kFillCharacter) == 3);
// Under `badbytes`: bytes no GBK text holds (0x80, 0xFF), control bytes, a
// lead byte before a space and a lone lead byte before the NUL.
constexpr char kBadBytes[] = "\x80\xFF\x01\x08\x1B\x7F\xB0\x20\xB0";
// Under `limits` the getters answer these in turn, from the first after Open.
constexpr int32_t kLimitStatuses[] = {INT32_MIN, INT32_MAX, -1, 0};
// How long Read pumps the caller's messages under `pump` when no delay is
// set: a real reader's pace.
constexpr DWORD kPumpDefaultMs = 700;

// One conversation runs from Open to the next Open: its settings are read at
// Open, and the card found by Read stays in the reader until then.
SimSettings g_settings;
const SampleCard* g_card = nullptr;
unsigned g_rotation = 0;
unsigned g_getterCalls = 0;

const SampleCard* const kRotation[] = {&kResidentCard, &kFingerprintCard, &kForeignCard,
                                       &kPermitCard};

const SampleCard* FindCard() {
    switch (g_settings.card) {
    case SimCard::Resident:
        return &kResidentCard;
    case SimCard::Fingerprint:
        return &kFingerprintCard;
    case SimCard::Foreign:
        return &kForeignCard;
    case SimCard::Permit:
        return &kPermitCard;
    case SimCard::Rotate:
        break;
    }
    return kRotation[g_rotation++ % (sizeof(kRotation) / sizeof(kRotation[0]))];
}

PhotoForm PhotoFormOf(SimFault fault) {
    switch (fault) {
    case SimFault::EmptyPhoto:
        return PhotoForm::Empty;
    case SimFault::CutPhoto:
        return PhotoForm::Cut;
    case SimFault::TextPhoto:
        return PhotoForm::Text;
    case SimFault::WidePhoto:
        return PhotoForm::Wide;
    case SimFault::HugePhoto:
        return PhotoForm::Huge;
    case SimFault::FolderPhoto:
        return PhotoForm::Folder;
    case SimFault::PngPhoto:
        return PhotoForm::Png;
    case SimFault::GifPhoto:
        return PhotoForm::Gif;
    case SimFault::TiffPhoto:
        return PhotoForm::Tiff;
    default:
        return PhotoForm::Normal;
    }
}

// What some readers' libraries do while the device works: run a message loop
// for a progress window or a message box of their own on the caller's
// thread. Whatever is queued for the caller's windows is dispatched as their
// dialog's own loop would (IsDialogMessage: Enter presses the default button),
// so a click or a key meant for the caller acts during the read. A quit
// message ends the loop and is posted again for the caller's loop.
void PumpMessages(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(message.wParam));
                return;
            }
            HWND root = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
            if (root && IsDialogMessageW(root, &message))
                continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

int32_t Answer(uint8_t code) {
    switch (static_cast<ReaderCommand>(code)) {
    case ReaderCommand::Open:
        g_settings = LoadSimSettings();
        g_card = nullptr;
        g_getterCalls = 0;
        return g_settings.fault == SimFault::NoDevice ? kNoDevice : kOpenConnected;
    case ReaderCommand::PreRead:
        return kDone;
    case ReaderCommand::Read:
        if (g_settings.fault != SimFault::NoDevice && g_settings.fault != SimFault::NoCard)
            g_card = FindCard();
        // As a library that writes the photo while it reads: on disk while
        // the device still takes its time.
        if (g_card && g_settings.fault == SimFault::EarlyPhoto)
            WritePhoto(kPhotoFileName, PhotoForm::Normal, g_card->photoBackground);
        // The device looks for a card whether it finds one or not.
        if (g_settings.fault == SimFault::Pump)
            PumpMessages(g_settings.delayMs > 0 ? g_settings.delayMs : kPumpDefaultMs);
        else if (g_settings.delayMs > 0)
            Sleep(g_settings.delayMs);
        if (g_settings.fault == SimFault::Hang)
            Sleep(INFINITE);
        if (g_settings.fault == SimFault::Crash) {
            // A write through a pointer the compiler cannot know is null: a
            // real access violation, as a faulty library gives. The write is
            // volatile too, or the optimiser may drop it as a store nothing reads.
            volatile int* volatile nowhere = nullptr;
            *nowhere = 0;
        }
        return g_card ? static_cast<int32_t>(g_card->kind) : kNoCard;
    case ReaderCommand::Close:
        if (g_card && g_settings.fault != SimFault::NoPhoto)
            WritePhoto(kPhotoFileName, PhotoFormOf(g_settings.fault), g_card->photoBackground);
        return kDone;
    }
    return kDone;
}

unsigned long long Address(const void* p) {
    return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p));
}

int32_t RunCommand(uint8_t* command, int32_t* arg1, int32_t* arg2, int32_t* arg3) {
    if (!command || !arg1 || !arg2 || !arg3) {
        SimLog("UCommand1 null argument");
        return kNoDevice;
    }
    int32_t status = Answer(*command);
    SimLog("UCommand1 0x%02X a1=%d a2=%d a3=%d p1=0x%llx p2=0x%llx p3=0x%llx ret=%d", *command,
           *arg1, *arg2, *arg3, Address(arg1), Address(arg2), Address(arg3), status);
    // Leave something behind, as the contract allows: a caller that sets the
    // integers again between commands shows in the next command's log line.
    *arg1 = *command;
    return status;
}

// Where Close puts the photo: the working directory, or the bare file name
// when that path would not fit.
void PhotoPath(char* buffer, size_t width) {
    char dir[MAX_PATH];
    DWORD len = GetCurrentDirectoryA(sizeof(dir), dir);
    if (len == 0 || len >= sizeof(dir)) {
        snprintf(buffer, width, "%s", kPhotoFileName);
        return;
    }
    const char* separator = dir[len - 1] == '\\' ? "" : "\\";
    int n = snprintf(buffer, width, "%s%s%s", dir, separator, kPhotoFileName);
    if (n < 0 || static_cast<size_t>(n) >= width)
        snprintf(buffer, width, "%s", kPhotoFileName);
}

void WriteText(char* buffer, size_t width, const char* text) {
    size_t length = strnlen(text, width - 1);
    memcpy(buffer, text, length);
    buffer[length] = '\0';
}

int32_t AnswerGetter(ReaderEntry entry, const char* name, char* buffer, size_t width) {
    int32_t status = kGetterEmpty;
    if (buffer && g_card) {
        if (g_settings.fault == SimFault::NoNul) {
            for (size_t i = 0; i < width; i++)
                buffer[i] = kFillCharacter[i % 2];
        } else if (g_settings.fault == SimFault::BadBytes) {
            WriteText(buffer, width, kBadBytes);
        } else if (entry == ReaderEntry::GetBmpPath) {
            PhotoPath(buffer, width);
        } else {
            WriteText(buffer, width, SampleAnswer(*g_card, entry));
        }
        status = buffer[0] ? kGetterFilled : kGetterEmpty;
        if (g_settings.fault == SimFault::Limits)
            status = kLimitStatuses[g_getterCalls++ % std::size(kLimitStatuses)];
    }
    SimLog("%s buf=0x%llx ret=%d", name, Address(buffer), status);
    return status;
}

} // namespace

// fault=hangload: the library's loading never ends, as with one whose
// DllMain waits for a device that never answers. Quiet: a setting it does not
// take is told at Open, once.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH && LoadSimSettings(true).fault == SimFault::HangLoad)
        Sleep(INFINITE);
    return TRUE;
}

// One function per entry point, shaped as the list says. The exported types
// are checked against the call shapes the program uses.
#define SIM_Command(name, width)                                                                   \
    extern "C" int32_t name(uint8_t* command, int32_t* arg1, int32_t* arg2, int32_t* arg3) {       \
        return RunCommand(command, arg1, arg2, arg3);                                              \
    }                                                                                              \
    static_assert(std::is_same_v<decltype(&name), ReaderCommandFn>);
#define SIM_Getter(name, width)                                                                    \
    extern "C" int32_t name(char* buffer) {                                                        \
        return AnswerGetter(ReaderEntry::name, #name, buffer, width);                              \
    }                                                                                              \
    static_assert(std::is_same_v<decltype(&name), ReaderGetterFn>);
#define SIM_Unused(name, width)                                                                    \
    extern "C" int32_t name() {                                                                    \
        SimLog("%s", #name);                                                                       \
        return kDone;                                                                              \
    }
#define SIM_EXPORT(name, required, shape, width) SIM_##shape(name, width)
READER_ENTRY_POINTS(SIM_EXPORT)
#undef SIM_EXPORT
#undef SIM_Unused
#undef SIM_Getter
#undef SIM_Command

// Not an entry point of the library's contract: the marker by which the
// console reader's --check-library, and the service's status, tell this
// simulator from the reader maker's library (kSimulatorMarker).
extern "C" int32_t LumvexSimulator() {
    return kDone;
}
