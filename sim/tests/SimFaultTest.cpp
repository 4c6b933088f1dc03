// The hostile answers the simulated library gives on request: getter texts
// without their NUL or with bytes no GBK text holds, statuses at the limits,
// and broken files in the photo's place.

#include "card/ReadCard.h"
#include "sim/tests/SimFixture.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using SimFaultTest = SimFixture;

// Calls `entry` on a zeroed buffer of its width followed by `spare` canary bytes.
std::vector<unsigned char> CallGetter(const ReaderApi& api, ReaderEntry entry, size_t spare) {
    std::vector<unsigned char> buffer(EntryInfo(entry).width + spare, 0xA5);
    memset(buffer.data(), 0, EntryInfo(entry).width);
    api.Getter(entry)(reinterpret_cast<char*>(buffer.data()));
    return buffer;
}

TEST_F(SimFaultTest, NoNulFillsEveryGetterBufferToItsWidthAndNoFurther) {
    const size_t kSpare = 16;
    const unsigned char kFill[] = {0xCC, 0xEE}; // "填" in GBK
    WriteControl("card=foreign fault=nonul");
    ASSERT_EQ(ReadOutcome::CardRead, ReadCard(Api()).outcome);
    for (int i = 0; i < kReaderEntryCount; i++) {
        const ReaderEntryInfo& info = kReaderEntries[i];
        if (info.shape != EntryShape::Getter)
            continue;
        SCOPED_TRACE(info.name);
        std::vector<unsigned char> buffer = CallGetter(Api(), static_cast<ReaderEntry>(i), kSpare);
        for (size_t pos = 0; pos < info.width; pos++)
            ASSERT_EQ(kFill[pos % 2], buffer[pos]) << "byte " << pos << " of " << info.width;
        for (size_t pos = info.width; pos < buffer.size(); pos++)
            EXPECT_EQ(0xA5, buffer[pos]) << "byte " << pos << " past the width";
    }
}

TEST_F(SimFaultTest, BadBytesWritesBytesOutsideGbkEndingInALoneLeadByte) {
    const char kExpected[] = "\x80\xFF\x01\x08\x1B\x7F\xB0\x20\xB0";
    WriteControl("card=resident fault=badbytes");
    ReadResult result = ReadCard(Api());
    ASSERT_EQ(ReadOutcome::CardRead, result.outcome);
    const struct {
        const char* slot;
        const char* text;
    } slots[] = {{"name", result.record.name},
                 {"birth", result.record.birth},
                 {"photoPath", result.record.photoPath}};
    for (const auto& slot : slots) {
        SCOPED_TRACE(slot.slot);
        EXPECT_EQ(0, memcmp(kExpected, slot.text, sizeof(kExpected)))
            << "expected the 9 hostile bytes and a NUL, got " << strlen(slot.text) << " bytes";
    }
}

TEST_F(SimFaultTest, LimitsAnswersTheExtremeStatusesInTurnFromOpen) {
    const int32_t kLimits[] = {INT32_MIN, INT32_MAX, -1, 0};
    for (int read = 0; read < 2; read++) {
        SCOPED_TRACE(testing::Message() << "read " << read + 1);
        WriteControl("card=permit fault=limits");
        ReadResult result = ReadCard(Api());
        ASSERT_EQ(ReadOutcome::CardRead, result.outcome);
        size_t call = 0;
        for (std::span<const GetterStep> steps :
             {std::span<const GetterStep>(kCommonSteps), KindSteps(CardKind::HmtResidencePermit)}) {
            for (const GetterStep& step : steps) {
                int32_t status = result.record.status[static_cast<int>(step.slot)];
                EXPECT_EQ(kLimits[call % 4], status)
                    << "call " << call << ", " << EntryInfo(step.entry).name;
                call++;
            }
        }
        EXPECT_STREQ("", result.record.nationGB) << "texts stay the card's own";
        EXPECT_NE('\0', result.record.name[0]) << "texts stay the card's own";
    }
}

TEST_F(SimFaultTest, PhotoFaultsLeaveTheirBrokenFileAfterASuccessfulRead) {
    const size_t kHeaders = 54;
    const size_t kPhotoPixels = 308 * 126; // rows of 102 pixels padded to 308 bytes
    const struct {
        const char* control;
        bool folder;
        size_t size;
        bool bitmapHeader;
        int32_t width;
        int32_t height;
    } cases[] = {
        {"fault=emptyphoto", false, 0, false, 0, 0},
        {"fault=cutphoto", false, kHeaders + kPhotoPixels / 2, true, 102, 126},
        {"fault=textphoto", false, 36, false, 0, 0},
        {"fault=widephoto", false, kHeaders + 90000 * 8, true, 30000, 8},
        {"fault=hugephoto", false, kHeaders + 120000, true, 40000, 40000},
        {"fault=folderphoto", true, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        WriteControl(c.control);
        ASSERT_EQ(ReadOutcome::CardRead, ReadCard(Api()).outcome);
        DWORD attributes = GetFileAttributesA(PhotoPath().c_str());
        ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes) << "nothing at " << PhotoPath();
        EXPECT_EQ(c.folder, (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            << "attributes 0x" << std::hex << attributes;
        if (c.folder) {
            EXPECT_TRUE(RemoveDirectoryA(PhotoPath().c_str())) << "error " << GetLastError();
            continue;
        }
        std::vector<unsigned char> bytes = FileBytes(PhotoPath());
        EXPECT_EQ(c.size, bytes.size());
        bool header = bytes.size() >= kHeaders && bytes[0] == 'B' && bytes[1] == 'M';
        ASSERT_EQ(c.bitmapHeader, header);
        if (header) {
            EXPECT_EQ(c.width, static_cast<int32_t>(Read32(bytes, 18))) << "width";
            EXPECT_EQ(c.height, static_cast<int32_t>(Read32(bytes, 22))) << "height";
        }
        RemovePhoto();
    }
}

// Another image format's headers, well formed, claiming 20000 x 20000
// pixels: what a decoder would take for a picture of 1.5 GB.
TEST_F(SimFaultTest, ForeignPhotoFaultsLeaveAnotherFormatsHeadersClaimingAHugePicture) {
    const struct {
        const char* control;
        std::string magic;
        size_t widthAt, heightAt, fieldSize;
        bool bigEndian;
    } cases[] = {
        {"fault=pngphoto", std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16), 16, 20, 4, true},
        {"fault=gifphoto", "GIF89a", 6, 8, 2, false},
        // The first directory's first two entries: width and height, as longs.
        {"fault=tiffphoto", std::string("II*\0\x08\0\0\0\x08\0\0\x01\x04\0", 14), 18, 30, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        WriteControl(c.control);
        ASSERT_EQ(ReadOutcome::CardRead, ReadCard(Api()).outcome);
        std::vector<unsigned char> bytes = FileBytes(PhotoPath());
        ASSERT_GE(bytes.size(), c.heightAt + c.fieldSize);
        EXPECT_LT(bytes.size(), 200u) << "headers only";
        EXPECT_EQ(c.magic, std::string(bytes.begin(), bytes.begin() + c.magic.size()));
        for (size_t at : {c.widthAt, c.heightAt}) {
            uint32_t value = 0;
            for (size_t i = 0; i < c.fieldSize; i++) {
                size_t byte = c.bigEndian ? at + i : at + c.fieldSize - 1 - i;
                value = value << 8 | bytes[byte];
            }
            EXPECT_EQ(20000u, value) << "the field at " << at;
        }
        RemovePhoto();
    }
}

// The faults a library can give that a caller cannot catch: each runs in a
// child process of its own (a death test), through the whole read.
using SimProcessFaultTest = SimFixture;

TEST_F(SimProcessFaultTest, CrashEndsTheProcessInsideReadWithAnAccessViolation) {
    WriteControl("card=resident fault=crash");
    ShareFolderWithChild();
    EXPECT_EXIT(
        {
            UseSharedFolder();
            SetErrorMode(SEM_NOGPFAULTERRORBOX);
            ReadCard(Api());
            ExitProcess(1);
        },
        ::testing::ExitedWithCode(static_cast<int>(EXCEPTION_ACCESS_VIOLATION)), "");
    std::string log = TakeLogText();
    EXPECT_NE(log.find("UCommand1 0x43"), std::string::npos) << log;
    EXPECT_EQ(log.find("UCommand1 0x49"), std::string::npos) << log;
}

TEST_F(SimProcessFaultTest, HangNeverReturnsFromRead) {
    WriteControl("card=resident fault=hang");
    ShareFolderWithChild();
    // 42 from the watchdog: Read had not returned after two seconds.
    EXPECT_EXIT(
        {
            UseSharedFolder();
            CreateThread(
                nullptr, 0,
                [](void*) -> DWORD {
                    Sleep(2000);
                    ExitProcess(42);
                },
                nullptr, 0, nullptr);
            ReadCard(Api());
            ExitProcess(1);
        },
        ::testing::ExitedWithCode(42), "");
    std::string log = TakeLogText();
    EXPECT_NE(log.find("UCommand1 0x43"), std::string::npos) << log;
    EXPECT_EQ(log.find("UCommand1 0x49"), std::string::npos) << log;
}

} // namespace
