#pragma once
// What the simulated reader does on the next read, taken from the environment
// and the control file at every Open.

enum class SimCard { Rotate, Resident, Fingerprint, Foreign, Permit };
// The first three fail the read; NoPhoto and EarlyPhoto change when a photo
// is written; the rest let it succeed with hostile getter answers or a photo
// file that is not a usable photo.
enum class SimFault {
    None,
    NoDevice,
    NoCard,
    NoPhoto,
    EarlyPhoto,
    Pump, // the read succeeds, and Read pumps the caller's messages meanwhile
    NoNul,
    BadBytes,
    Limits,
    EmptyPhoto,
    CutPhoto,
    TextPhoto,
    WidePhoto,
    HugePhoto,
    FolderPhoto,
    PngPhoto,
    GifPhoto,
    TiffPhoto,
    Crash,    // Read ends the process with an access violation
    Hang,     // Read never returns
    HangLoad, // loading the library never ends (its DllMain waits for ever)
};

// The longest delay a setting may ask for; a real device takes about half a
// second to a second to read a card.
constexpr unsigned kMaxSimDelayMs = 60000;

struct SimSettings {
    SimCard card = SimCard::Rotate;
    SimFault fault = SimFault::None;
    unsigned delayMs = 0; // how long each Read takes, as a device's would
};

// LUMVEX_SIM_CARD, LUMVEX_SIM_FAULT and LUMVEX_SIM_DELAY, each overridden by a
// `card=`, `fault=` or `delay=` word of the file named by LUMVEX_SIM_CONTROL.
// Values match exactly, case included. A value or word not understood,
// wherever it stands, is named on the standard error output and in the call
// log (unless `quiet`), and makes the fault NoDevice: a typo must never read
// as a card.
SimSettings LoadSimSettings(bool quiet = false);
