// Pressing the read button: the fields, card info, call dump and photo for
// each card kind, and what failed reads leave behind.

#include "tests/window/AppUnderTest.h"
#include "tests/common/ExpectedCards.h"
#include "tests/window/MessageBoxCheck.h"
#include "tests/window/PictureCheck.h"
#include "tests/window/PixelImage.h"

#include <gtest/gtest.h>

namespace {

const int kFieldIds[8] = {kIdcName,    kIdcSex,      kIdcNation,    kIdcBirth,
                          kIdcAddress, kIdcIdNumber, kIdcAuthority, kIdcValidity};
const int kTextIds[] = {kIdcName,     kIdcSex,       kIdcNation,   kIdcBirth,    kIdcAddress,
                        kIdcIdNumber, kIdcAuthority, kIdcValidity, kIdcCardInfo, kIdcRawDump};

constexpr int kPhotoWidth = 102;
constexpr int kPhotoHeight = 126;

size_t LineCount(const std::wstring& text) {
    size_t lines = 0;
    for (size_t at = text.find(L"\r\n"); at != std::wstring::npos; at = text.find(L"\r\n", at + 2))
        lines++;
    return lines;
}

// Whether `shown` holds `photo` with its top-left corner at (dx, dy): the
// photo's pixels where it lies, clipped at the edges, background elsewhere.
bool ShowsAt(const PixelImage& shown, const PixelImage& photo, int dx, int dy) {
    const COLORREF background = GetSysColor(COLOR_3DFACE);
    for (int y = 0; y < shown.Height(); y++) {
        for (int x = 0; x < shown.Width(); x++) {
            int px = x - dx;
            int py = y - dy;
            bool inside = px >= 0 && py >= 0 && px < photo.Width() && py < photo.Height();
            if (shown.At(x, y) != (inside ? photo.At(px, py) : background))
                return false;
        }
    }
    return true;
}

// Centred at its own size; an odd difference may round either way.
bool ShowsCentred(const PixelImage& shown, const PixelImage& photo) {
    int cx = (shown.Width() - photo.Width()) / 2;
    int cy = (shown.Height() - photo.Height()) / 2;
    for (int dy = cy - 1; dy <= cy + 1; dy++) {
        for (int dx = cx - 1; dx <= cx + 1; dx++) {
            if (ShowsAt(shown, photo, dx, dy))
                return true;
        }
    }
    return false;
}

// The screen catches up with the program after it returns from the click, so
// these poll until the picture shows what is expected, or give up.
testing::AssertionResult ShowsPhoto(HWND picture, const PixelImage& photo) {
    if (photo.Width() != kPhotoWidth || photo.Height() != kPhotoHeight)
        return testing::AssertionFailure() << "the reference photo is " << photo.Width() << "x"
                                           << photo.Height() << ", expected 102x126";
    PixelImage shown;
    if (WaitUntil([&] {
            shown = PixelImage::OfClientArea(picture);
            return ShowsCentred(shown, photo);
        }))
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "expected the 102x126 photo centred, the screen shows " << DescribePicture(shown);
}

class ReadTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(app_.Start()) << "the main dialog did not appear";
        ASSERT_TRUE(app_.WaitUntilShown()) << "the main dialog was never shown";
    }

    // A read that must succeed: no box may come of it.
    void Read(const char* simWords) {
        app_.SetSim(simWords);
        ASSERT_TRUE(app_.ClickRead()) << "the program did not respond to the click";
        ASSERT_FALSE(app_.AnyOtherDialog())
            << "unexpected message box after " << simWords << ": "
            << Utf8(InspectMessageBox(app_.WaitForOtherDialog()).text);
    }

    void ExpectFields(const ExpectedCard& card) {
        for (size_t i = 0; i < std::size(kFieldIds); i++) {
            std::wstring shown = app_.Text(kFieldIds[i]);
            EXPECT_EQ(FromGbk(card.fields[i]), shown)
                << "control " << kFieldIds[i] << ": expected " << Utf8(card.fields[i]) << ", shown "
                << Utf8(shown);
        }
    }

    // The photo the library wrote for the last read, taken before a later
    // read deletes it. Its background tells the kinds apart.
    PixelImage LastPhoto(const ExpectedCard& card) {
        PixelImage photo = PixelImage::OfBitmapFile(app_.Folder() + "\\zp.bmp");
        EXPECT_TRUE(photo.Width() > 1 && photo.At(1, 1) == card.photoBackground)
            << "zp.bmp is not the " << card.name << " card's photo";
        return photo;
    }

    AppUnderTest app_;
};

class CardKindTest : public ReadTest, public testing::WithParamInterface<ExpectedCard> {};

TEST_P(CardKindTest, ShowsEveryTextAndThePhoto) {
    const ExpectedCard& card = GetParam();
    ASSERT_NO_FATAL_FAILURE(Read(card.simWords));

    ExpectFields(card);
    std::wstring info = app_.Text(kIdcCardInfo);
    EXPECT_EQ(FromGbk(card.cardInfo), info) << "card info expected\n"
                                            << Utf8(card.cardInfo) << "\nshown\n"
                                            << Utf8(info);
    std::string expectedDump = ExpectedDump(card, app_.Folder());
    std::wstring dump = app_.Text(kIdcRawDump);
    EXPECT_EQ(LineCount(FromGbk(expectedDump)), LineCount(dump)) << "dump lines";
    EXPECT_EQ(FromGbk(expectedDump), dump) << "dump expected\n"
                                           << Utf8(expectedDump) << "shown\n"
                                           << Utf8(dump);

    bool permit = strcmp(card.name, "permit") == 0;
    EXPECT_EQ(!permit, IsWindowEnabled(app_.Item(kIdcNation)) != FALSE)
        << "nation field enabled: expected " << !permit;
    EXPECT_TRUE(ShowsPhoto(app_.Item(kIdcPhoto), LastPhoto(card)));
}

INSTANTIATE_TEST_SUITE_P(Kinds, CardKindTest, testing::ValuesIn(kExpectedCards),
                         [](const testing::TestParamInfo<ExpectedCard>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ReadTest, NationFieldComesBackAfterAPermit) {
    ASSERT_NO_FATAL_FAILURE(Read(ExpectedCardNamed("permit").simWords));
    EXPECT_FALSE(IsWindowEnabled(app_.Item(kIdcNation))) << "enabled after a permit";

    ASSERT_NO_FATAL_FAILURE(Read(ExpectedCardNamed("resident").simWords));
    EXPECT_TRUE(IsWindowEnabled(app_.Item(kIdcNation))) << "still disabled after a resident card";
    ExpectFields(ExpectedCardNamed("resident"));
}

TEST_F(ReadTest, CardWithoutPhotoFillsTheFieldsAndEmptiesThePicture) {
    ASSERT_NO_FATAL_FAILURE(Read(ExpectedCardNamed("fingerprint").simWords));
    ASSERT_TRUE(ShowsPhoto(app_.Item(kIdcPhoto), LastPhoto(ExpectedCardNamed("fingerprint"))));

    ASSERT_NO_FATAL_FAILURE(Read("card=resident fault=nophoto"));
    ExpectFields(ExpectedCardNamed("resident"));
    EXPECT_EQ(0, SendMessageA(app_.Item(kIdcPhoto), STM_GETIMAGE, IMAGE_BITMAP, 0))
        << "the picture control still holds a bitmap";
    EXPECT_TRUE(ShowsEmptyPicture(app_.Item(kIdcPhoto)));
}

TEST_F(ReadTest, FailedReadEmptiesTheTextsAndKeepsTheLastPhoto) {
    struct FailureCase {
        const char* simWords;
        const char* message;
    };
    const FailureCase kFailures[] = {
        {"card=foreign fault=nocard", "读卡失败！"},
        {"card=foreign fault=nodevice", "设备连接失败，请检查设备是否插好！"},
    };
    const ExpectedCard& good = ExpectedCardNamed("foreign");
    for (const FailureCase& row : kFailures) {
        SCOPED_TRACE(row.simWords);
        ASSERT_NO_FATAL_FAILURE(Read(good.simWords));
        ASSERT_EQ(FromGbk(good.fields[0]), app_.Text(kIdcName)) << "the good read did not show";
        PixelImage photo = LastPhoto(good);
        ASSERT_TRUE(ShowsPhoto(app_.Item(kIdcPhoto), photo));

        app_.SetSim(row.simWords);
        ASSERT_TRUE(app_.ClickRead()) << "the program did not respond to the click";
        HWND box = app_.WaitForOtherDialog();
        ExpectMessageBox(box, row.message, app_.Dialog(), L"Lumvex_Demo");
        for (int id : kTextIds)
            EXPECT_EQ(L"", app_.Text(id))
                << "control " << id << " still shows " << Utf8(app_.Text(id));
        ASSERT_TRUE(app_.PressOk(box)) << "the box did not close on OK";
        EXPECT_TRUE(app_.OtherDialogs().empty()) << "expected no further message after OK";
        EXPECT_TRUE(ShowsPhoto(app_.Item(kIdcPhoto), photo));
    }
}

} // namespace
