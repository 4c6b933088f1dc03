// How the simulated library picks its card and fault: environment variables,
// the control file that overrides them word by word, and the rotation.

#include "card/ReadCard.h"
#include "sim/tests/SimFixture.h"

#include <string>

namespace {

const CardKind kRotation[] = {CardKind::ResidentId, CardKind::ResidentIdFingerprint,
                              CardKind::ForeignPermanentResident, CardKind::HmtResidencePermit};

CardKind NextInRotation(CardKind kind) {
    for (size_t i = 0; i < 4; i++) {
        if (kRotation[i] == kind)
            return kRotation[(i + 1) % 4];
    }
    return kind;
}

// The kind read, or 0 for a read that found none, or -outcome.
int ReadKind(const ReaderApi& api) {
    ReadResult result = ReadCard(api);
    switch (result.outcome) {
    case ReadOutcome::CardRead:
        return static_cast<int>(result.kind);
    case ReadOutcome::ReadFailed:
        return 0;
    case ReadOutcome::DeviceNotConnected:
        return -1;
    case ReadOutcome::LibraryNotBound:
        break;
    }
    return -2;
}

// This process's standard error output goes to a file while one lives.
class ErrorCapture {
  public:
    explicit ErrorCapture(std::string path) : path_(std::move(path)) {
        // The library's call log reads the cursor, and Wine starts its desktop
        // process at such a first window call; that process inherits our
        // standard handles and would hold a capture file open. Start it first.
        GetDesktopWindow();
        previous_ = GetStdHandle(STD_ERROR_HANDLE);
        file_ = CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ != INVALID_HANDLE_VALUE)
            SetStdHandle(STD_ERROR_HANDLE, file_);
    }
    ~ErrorCapture() {
        Restore();
        DeleteFileA(path_.c_str());
    }
    // Ends the capture and gives what was written.
    std::string Take() {
        Restore();
        std::vector<unsigned char> bytes = FileBytes(path_);
        return std::string(bytes.begin(), bytes.end());
    }

  private:
    void Restore() {
        if (file_ == INVALID_HANDLE_VALUE)
            return;
        SetStdHandle(STD_ERROR_HANDLE, previous_);
        CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }

    std::string path_;
    HANDLE previous_;
    HANDLE file_;
};

// The first line of `text` that starts with `start`, without its line end;
// empty when there is none.
std::string LineStarting(const std::string& text, const std::string& start) {
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? end : end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, start.size(), start) == 0)
            return line;
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return "";
}

class SimSettingsTest : public SimFixture {
  protected:
    // The card and fault variables (null: unset) and the control file (null: none).
    void Configure(const char* card, const char* fault, const char* control) {
        SetEnvironmentVariableA("LUMVEX_SIM_CARD", card);
        SetEnvironmentVariableA("LUMVEX_SIM_FAULT", fault);
        if (control)
            WriteControl(control);
        else
            RemoveControl();
    }
};

TEST_F(SimSettingsTest, ControlFileOverridesTheVariablesWordByWord) {
    struct Case {
        const char* name;
        const char* cardVariable; // null: unset
        const char* faultVariable;
        const char* control; // null: no control file
        int expected;        // kind read; 0 no card; -1 no device
    };
    const Case cases[] = {
        {"card variable alone", "permit", nullptr, nullptr, 62174},
        {"fault variable alone", nullptr, "nodevice", nullptr, -1},
        {"file card beats variable", "permit", nullptr, "card=foreign", 62173},
        {"file fault beats variable", "resident", "nocard", "fault=none", 62171},
        {"variable kept for a word the file lacks", "fingerprint", nullptr, "fault=nophoto", 62172},
        {"file fault with variable card", "foreign", nullptr, "fault=nocard", 0},
        {"words apart by any blanks", nullptr, nullptr, "\r\n  fault=none\t\tcard=permit\r\n",
         62174},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configure(c.cardVariable, c.faultVariable, c.control);
        EXPECT_EQ(c.expected, ReadKind(Api()));
        std::string log = TakeLogText();
        EXPECT_EQ("", LineStarting(log, "Setting ")) << "complaint about good values:\n" << log;
    }
}

TEST_F(SimSettingsTest, ValueOrWordNotUnderstoodIsNamedAndFailsAsWithNoDevice) {
    struct Case {
        const char* name;
        const char* cardVariable; // null: unset
        const char* faultVariable;
        const char* control; // null: no control file
        // How each complaint starts: a variable as NAME=value, a control-file
        // word as written and where it stands.
        const char* named[2];
    };
    const Case cases[] = {
        {"unknown card kind", "passport", nullptr, nullptr, {"LUMVEX_SIM_CARD=passport: "}},
        {"card kind capitalised", "Permit", nullptr, nullptr, {"LUMVEX_SIM_CARD=Permit: "}},
        {"unknown fault", nullptr, "broken", nullptr, {"LUMVEX_SIM_FAULT=broken: "}},
        {"fault in capitals beside a good card",
         "permit",
         "NOCARD",
         nullptr,
         {"LUMVEX_SIM_FAULT=NOCARD: "}},
        {"value with a blank", " resident", nullptr, nullptr, {"LUMVEX_SIM_CARD= resident: "}},
        {"file: unknown card kind",
         nullptr,
         nullptr,
         "card=passport",
         {"card=passport in the control file "}},
        {"file: card kind capitalised",
         nullptr,
         nullptr,
         "card=Permit",
         {"card=Permit in the control file "}},
        {"file: unknown fault beside a good card",
         nullptr,
         nullptr,
         "card=permit fault=broken",
         {"fault=broken in the control file "}},
        {"file: empty value", "resident", nullptr, "card=", {"card= in the control file "}},
        {"file: unknown word",
         "foreign",
         nullptr,
         "colour=red",
         {"colour=red in the control file "}},
        {"file: word capitalised",
         nullptr,
         nullptr,
         "Card=permit",
         {"Card=permit in the control file "}},
        {"file: word without a value", nullptr, nullptr, "fault", {"fault in the control file "}},
        {"bad variable that a file word overrides",
         "Permit",
         nullptr,
         "card=permit",
         {"LUMVEX_SIM_CARD=Permit: "}},
        {"file: delay not a number",
         nullptr,
         nullptr,
         "delay=3s",
         {"delay=3s in the control file "}},
        {"file: delay over a minute",
         nullptr,
         nullptr,
         "delay=60001",
         {"delay=60001 in the control file "}},
        {"both named",
         "Foreign",
         nullptr,
         "fault=nophot",
         {"LUMVEX_SIM_CARD=Foreign: ", "fault=nophot in the control file "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configure(c.cardVariable, c.faultVariable, c.control);

        ErrorCapture error(Folder() + "\\stderr.txt");
        EXPECT_EQ(-1, ReadKind(Api())) << "expected the read to fail as with no device";
        std::string errorText = error.Take();
        std::string log = TakeLogText();
        std::string open = LineStarting(log, "UCommand1 0x41 ");
        EXPECT_NE(std::string::npos, open.find(" ret=-1 ")) << "expected Open to answer -1, log:\n"
                                                            << log;
        for (const char* named : c.named) {
            if (!named)
                continue;
            EXPECT_NE("", LineStarting(log, std::string("Setting ") + named))
                << "expected the log to name " << named << ", log:\n"
                << log;
            EXPECT_NE("", LineStarting(errorText,
                                       std::string("Lumvex.dll (simulated): setting ") + named))
                << "expected the error output to name " << named << ", got:\n"
                << errorText;
        }
    }
}

TEST_F(SimSettingsTest, ControlFileIsReadAgainAtEveryOpen) {
    const struct {
        const char* control;
        int expected;
    } steps[] = {
        {"card=foreign", 62173}, {"card=resident", 62171}, {"card=resident fault=nodevice", -1},
        {"card=permit", 62174},  {"fault=nocard", 0},      {"card=fingerprint", 62172},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.control);
        WriteControl(step.control);
        EXPECT_EQ(step.expected, ReadKind(Api()));
    }
}

TEST_F(SimSettingsTest, RotationHandsOutEachKindInTurn) {
    // Without any setting the library rotates; where the cycle stands depends
    // on earlier reads of this process, so only the order is checked.
    RemoveControl();
    int first = ReadKind(Api());
    ASSERT_TRUE(IsCardKind(first)) << "read gave " << first;
    CardKind previous = static_cast<CardKind>(first);
    for (int i = 0; i < 4; i++) {
        int kind = ReadKind(Api());
        EXPECT_EQ(static_cast<int>(NextInRotation(previous)), kind) << "read " << i + 2;
        previous = static_cast<CardKind>(kind);
    }

    // A failed read and a read of a chosen card leave the rotation where it was.
    WriteControl("card=rotate fault=nocard");
    EXPECT_EQ(0, ReadKind(Api()));
    WriteControl("card=foreign");
    EXPECT_EQ(62173, ReadKind(Api()));
    WriteControl("card=rotate");
    EXPECT_EQ(static_cast<int>(NextInRotation(previous)), ReadKind(Api()));
}

// Each read holds its caller for the delay asked for, as a device would;
// what a setting does not name leaves the variable in charge. Only lower
// bounds are checked, and a delay that should not be taken is one no read
// could hide.
TEST_F(SimSettingsTest, DelayHoldsEveryReadForItsMilliseconds) {
    struct Case {
        const char* name;
        const char* delayVariable; // null: unset
        const char* control;       // null: no control file
        ULONGLONG atLeastMs;
        ULONGLONG underMs; // 0: no upper bound
    };
    const Case cases[] = {
        {"variable", "300", nullptr, 300, 0},
        {"control file", nullptr, "delay=300", 300, 0},
        {"no card found takes as long", nullptr, "delay=300 fault=nocard", 300, 0},
        {"file beats variable", "30000", "delay=0", 0, 30000},
        {"variable kept for a word the file lacks", "300", "card=permit", 300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetEnvironmentVariableA("LUMVEX_SIM_DELAY", c.delayVariable);
        if (c.control)
            WriteControl(c.control);
        else
            RemoveControl();
        ULONGLONG begin = GetTickCount64();
        ReadCard(Api());
        ULONGLONG elapsed = GetTickCount64() - begin;
        // The tick count moves in steps of up to 16 ms.
        EXPECT_GE(elapsed + 16, c.atLeastMs);
        if (c.underMs) {
            EXPECT_LT(elapsed, c.underMs);
        }
    }
}

} // namespace
