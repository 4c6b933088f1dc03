// What the simulated library hands back besides statuses: getter texts that
// stay inside their buffers, the photo file, and the caller's cursor in its
// call log.

#include "card/ReadCard.h"
#include "sim/SampleCards.h"
#include "sim/tests/SimFixture.h"

#include <cstring>

namespace {

const SampleCard* const kCards[] = {&kResidentCard, &kFingerprintCard, &kForeignCard, &kPermitCard};

using SimGetters = SimFixture;

TEST_F(SimGetters, WriteATerminatedTextWithinTheirWidth) {
    const unsigned char kCanary = 0xA5;
    const size_t kSpare = 16;
    for (const SampleCard* card : kCards) {
        SCOPED_TRACE(static_cast<int>(card->kind));
        InsertCard(card->kind);
        ASSERT_EQ(ReadOutcome::CardRead, ReadCard(Api()).outcome);

        // Every getter of every kind, with this card still in the reader.
        for (int i = 0; i < kReaderEntryCount; i++) {
            const ReaderEntryInfo& info = kReaderEntries[i];
            if (info.shape != EntryShape::Getter)
                continue;
            SCOPED_TRACE(info.name);
            std::vector<unsigned char> buffer(info.width + kSpare, kCanary);
            memset(buffer.data(), 0, info.width);
            ReaderGetterFn getter = Api().Getter(static_cast<ReaderEntry>(i));
            getter(reinterpret_cast<char*>(buffer.data()));

            EXPECT_NE(nullptr, memchr(buffer.data(), 0, info.width)) << "no NUL within the width";
            for (size_t pos = info.width; pos < buffer.size(); pos++)
                EXPECT_EQ(kCanary, buffer[pos]) << "byte " << pos << " past the width";
        }
    }
}

using SimPhotoFile = SimFixture;

TEST_F(SimPhotoFile, IsA24BitBitmapOnTheCardsBackground) {
    const int kWidth = 102;
    const int kHeight = 126;
    const size_t kRowSize = (kWidth * 3 + 3) / 4 * 4;
    const size_t kHeaders = 14 + 40;
    for (const SampleCard* card : kCards) {
        SCOPED_TRACE(static_cast<int>(card->kind));
        InsertCard(card->kind);
        RemovePhoto();
        ASSERT_EQ(ReadOutcome::CardRead, ReadCard(Api()).outcome);

        std::vector<unsigned char> bmp = FileBytes(PhotoPath());
        ASSERT_EQ(kHeaders + kRowSize * kHeight, bmp.size()) << "size of " << PhotoPath();
        EXPECT_EQ('B', bmp[0]);
        EXPECT_EQ('M', bmp[1]);
        EXPECT_EQ(bmp.size(), Read32(bmp, 2)) << "file size field";
        EXPECT_EQ(kHeaders, Read32(bmp, 10)) << "pixel offset";
        EXPECT_EQ(40u, Read32(bmp, 14)) << "info header size";
        EXPECT_EQ(static_cast<uint32_t>(kWidth), Read32(bmp, 18)) << "width";
        EXPECT_EQ(static_cast<uint32_t>(kHeight), Read32(bmp, 22)) << "height, positive: bottom-up";
        EXPECT_EQ(1, Read16(bmp, 26)) << "planes";
        EXPECT_EQ(24, Read16(bmp, 28)) << "bits per pixel";
        EXPECT_EQ(static_cast<uint32_t>(BI_RGB), Read32(bmp, 30)) << "compression";

        // The top left corner is background; the middle of the face is not.
        auto Pixel = [&](int x, int yFromTop) {
            size_t pos = kHeaders + (kHeight - 1 - yFromTop) * kRowSize + x * 3;
            return static_cast<uint32_t>(bmp[pos + 2]) << 16 | bmp[pos + 1] << 8 | bmp[pos];
        };
        EXPECT_EQ(card->photoBackground, Pixel(0, 0)) << std::hex << "top left";
        EXPECT_EQ(card->photoBackground, Pixel(kWidth - 1, 0)) << std::hex << "top right";
        EXPECT_NE(card->photoBackground, Pixel(kWidth / 2, kHeight * 2 / 5)) << "face";
        EXPECT_NE(card->photoBackground, Pixel(kWidth / 2, kHeight - 1)) << "shoulders";

        // And the platform reads it as such.
        HBITMAP bitmap =
            static_cast<HBITMAP>(LoadImageA(nullptr, PhotoPath().c_str(), IMAGE_BITMAP, 0, 0,
                                            LR_LOADFROMFILE | LR_CREATEDIBSECTION));
        ASSERT_NE(nullptr, bitmap) << "LoadImage failed, error " << GetLastError();
        BITMAP info = {};
        GetObjectA(bitmap, sizeof(info), &info);
        DeleteObject(bitmap);
        EXPECT_EQ(kWidth, info.bmWidth);
        EXPECT_EQ(kHeight, info.bmHeight);
        EXPECT_EQ(24, info.bmBitsPixel);
    }
}

using SimCallLog = SimFixture;

// A program shows the wait cursor while it waits for the reader; the log
// tells whether it did, call by call.
TEST_F(SimCallLog, NotesTheCallersCursorOnEveryLine) {
    const struct {
        const char* what;
        HCURSOR cursor;
        const char* fault;
        const char* logged;
    } cases[] = {
        {"wait cursor, read", LoadCursor(nullptr, IDC_WAIT), "fault=none", "wait"},
        {"wait cursor, no device", LoadCursor(nullptr, IDC_WAIT), "fault=nodevice", "wait"},
        {"wait cursor, no card", LoadCursor(nullptr, IDC_WAIT), "fault=nocard", "wait"},
        {"arrow", LoadCursor(nullptr, IDC_ARROW), "fault=none", "other"},
        {"hourglass with arrow", LoadCursor(nullptr, IDC_APPSTARTING), "fault=none", "other"},
        {"no cursor", nullptr, "fault=none", "other"},
    };
    HCURSOR previous = GetCursor();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteControl(c.fault);
        TakeLog();
        SetCursor(c.cursor);
        ReadCard(Api());
        std::vector<LoggedCall> calls = TakeLog();
        ASSERT_FALSE(calls.empty()) << "nothing logged";
        for (const LoggedCall& call : calls)
            EXPECT_EQ(c.logged, call.cursor) << call.call;
    }
    SetCursor(previous);
}

} // namespace
