// The sample answers integrators read (web/samples/) are the console
// reader's own: each is what a run writes for a card kind or a failure,
// compared here byte for byte, so that a change to the answer changes the
// samples in the same commit. LUMVEX_UPDATE_SAMPLES=1 writes them instead.

#include "console/tests/ReaderRun.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Sample {
    const char* file; // in web/samples/
    Library library;
    const char* card;
    const char* fault;
    const wchar_t* args;
};

const Sample kSamples[] = {
    {"card-resident_id.json", Library::Simulated, "resident", "none", L""},
    {"card-resident_id_fingerprint.json", Library::Simulated, "fingerprint", "none", L""},
    {"card-foreign_permanent_resident.json", Library::Simulated, "foreign", "none", L""},
    {"card-hmt_residence_permit.json", Library::Simulated, "permit", "none", L""},
    {"card-photo_refused.json", Library::Simulated, "resident", "pngphoto", L""},
    {"card-photo_missing.json", Library::Simulated, "resident", "nophoto", L""},
    {"no_device.json", Library::Simulated, "resident", "nodevice", L""},
    {"no_card.json", Library::Simulated, "resident", "nocard", L""},
    {"library_not_found.json", Library::None, "resident", "none", L""},
    {"entry_points_missing.json", Library::LacksSamId, "resident", "none", L""},
};

// The run's own folder stands as the folder a program would run from.
std::string WithFixedFolder(std::string text, const std::string& folder) {
    std::string escaped;
    for (char c : folder) {
        escaped += c;
        if (c == '\\')
            escaped += '\\';
    }
    const std::string fixed = "C:\\\\Lumvex";
    for (size_t at = text.find(escaped); at != std::string::npos;
         at = text.find(escaped, at + fixed.size()))
        text.replace(at, escaped.size(), fixed);
    return text;
}

std::string SamplePath(const char* file) {
    return WindowsPath(LUMVEX_SAMPLES_DIR) + "\\" + file;
}

bool WriteWhole(const std::string& path, const std::string& text) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool whole = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                 written == text.size();
    CloseHandle(file);
    return whole;
}

TEST(SampleAnswerTest, EachSampleIsWhatTheReaderWrites) {
    char update[8];
    bool updating = GetEnvironmentVariableA("LUMVEX_UPDATE_SAMPLES", update, sizeof(update)) == 1 &&
                    update[0] == '1';
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.file);
        ReaderRun run(sample.library);
        run.SetSim(sample.card, sample.fault);
        ASSERT_TRUE(run.Run(sample.args));
        std::string answer = WithFixedFolder(run.Out(), run.Folder());
        ASSERT_EQ(answer.substr(0, 1), "{") << run.Err();
        if (updating) {
            EXPECT_TRUE(WriteWhole(SamplePath(sample.file), answer)) << GetLastError();
            continue;
        }
        std::vector<unsigned char> stored = FileBytes(SamplePath(sample.file));
        EXPECT_EQ(std::string(stored.begin(), stored.end()), answer)
            << "web/samples/" << sample.file
            << " is not what the reader writes: run console_tests with LUMVEX_UPDATE_SAMPLES=1 "
               "and review the difference";
    }
}

} // namespace
