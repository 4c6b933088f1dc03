// A library that misbehaves and a photo file that is not a photo: every read
// the library reports as a success ends in a sane screen, with the fields as
// the texts allow, an empty picture when the photo is unusable, no message
// box and the program still running.

#include "tests/window/AppUnderTest.h"
#include "tests/common/ExpectedCards.h"
#include "tests/window/LiveWindow.h"
#include "tests/window/PictureCheck.h"
#include "tests/window/PrivateBytes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int kFieldIds[8] = {kIdcName,    kIdcSex,      kIdcNation,    kIdcBirth,
                          kIdcAddress, kIdcIdNumber, kIdcAuthority, kIdcValidity};
constexpr int kBirthField = 3;
constexpr int kValidityField = 7;

// What the simulated library's getters answer.
enum class Texts {
    Card,     // the card's own texts, statuses 1 or 0
    Filled,   // "填" over the whole buffer, no NUL
    BadBytes, // 80 FF 01 08 1B 7F B0 20 B0
    Limits,   // the card's own texts, statuses INT_MIN, INT_MAX, -1, 0 in turn
};

enum class Picture { Photo, Wide, Empty };

struct HostileCase {
    const char* card; // a name in kExpectedCards
    const char* simWords;
    Texts texts;
    Picture picture;
};

const HostileCase kCases[] = {
    {"resident", "card=resident fault=nonul", Texts::Filled, Picture::Photo},
    {"foreign", "card=foreign fault=nonul", Texts::Filled, Picture::Photo},
    {"permit", "card=permit fault=nonul", Texts::Filled, Picture::Photo},
    {"fingerprint", "card=fingerprint fault=badbytes", Texts::BadBytes, Picture::Photo},
    {"permit", "card=permit fault=badbytes", Texts::BadBytes, Picture::Photo},
    {"foreign", "card=foreign fault=limits", Texts::Limits, Picture::Photo},
    {"resident", "card=resident fault=limits", Texts::Limits, Picture::Photo},
    {"resident", "card=resident fault=emptyphoto", Texts::Card, Picture::Empty},
    {"fingerprint", "card=fingerprint fault=cutphoto", Texts::Card, Picture::Empty},
    {"foreign", "card=foreign fault=textphoto", Texts::Card, Picture::Empty},
    {"permit", "card=permit fault=widephoto", Texts::Card, Picture::Wide},
    {"resident", "card=resident fault=hugephoto", Texts::Card, Picture::Empty},
    {"fingerprint", "card=fingerprint fault=folderphoto", Texts::Card, Picture::Empty},
    {"foreign", "card=foreign fault=nophoto", Texts::Card, Picture::Empty},
    {"resident", "card=resident fault=pngphoto", Texts::Card, Picture::Empty},
    {"permit", "card=permit fault=gifphoto", Texts::Card, Picture::Empty},
    {"fingerprint", "card=fingerprint fault=tiffphoto", Texts::Card, Picture::Empty},
};

const char kBadBytes[] = "\x80\xFF\x01\x08\x1B\x7F\xB0\x20\xB0";
// A field leaves out the lone lead byte at the end: it is no character.
const char kBadBytesInAField[] = "\x80\xFF\x01\x08\x1B\x7F\xB0\x20";
const int32_t kLimits[] = {INT_MIN, INT_MAX, -1, 0};

// A text that filled a buffer of `width` bytes with 填 and no NUL, as the
// program keeps it: whole characters, room left for the NUL.
std::string Filled(size_t width) {
    std::string text;
    for (size_t i = 0; i < (width - 1) / 2; i++)
        text += "填";
    return text;
}

// What a getter answered, as the program keeps it.
std::string GetterText(Texts texts, ReaderEntry entry, const std::string& own) {
    switch (texts) {
    case Texts::Filled:
        return Filled(EntryInfo(entry).width);
    case Texts::BadBytes:
        return kBadBytes;
    case Texts::Card:
    case Texts::Limits:
        break;
    }
    return own;
}

// A field's text after a read of `card`. Under Filled and BadBytes every
// getter answered the same text: the fields the kind does not fill stay
// empty, the dates are cut from it by byte position.
std::string FieldText(const ExpectedCard& card, int field, Texts texts) {
    if (texts == Texts::Card || texts == Texts::Limits || card.fields[field][0] == '\0')
        return card.fields[field];
    std::string text = GetterText(texts, ReaderEntry::GetName, "");
    std::string year = text.substr(0, 4), month = text.substr(4, 2), day = text.substr(6, 2);
    if (field == kBirthField)
        return year + " 年 " + month + " 月 " + day + " 日";
    if (field == kValidityField)
        return year + "." + month + "." + day + " - " + year + "." + month + "." + day;
    return texts == Texts::BadBytes ? kBadBytesInAField : text;
}

std::string ExpectedDump(const ExpectedCard& card, Texts texts, const std::string& folder) {
    std::vector<DumpLine> lines = {{ReaderEntry::GetCardType, card.cardType},
                                   {ReaderEntry::GetBmpPath, nullptr}};
    lines.insert(lines.end(), card.dump.begin(), card.dump.end());
    const std::string photoPath = folder + "\\zp.bmp";
    std::string dump;
    for (size_t i = 0; i < lines.size(); i++) {
        std::string own = lines[i].text ? lines[i].text : photoPath;
        std::string text = GetterText(texts, lines[i].entry, own);
        int status = texts == Texts::Limits ? kLimits[i % 4] : !text.empty();
        dump += std::string("  ") + EntryInfo(lines[i].entry).name +
                " return=" + std::to_string(status) + ",pbuf=" + text + "\r\n";
    }
    return dump;
}

class HostileTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(app_.Start()) << "the main dialog did not appear";
        ASSERT_TRUE(app_.WaitUntilShown()) << "the main dialog was never shown";
    }

    void TearDown() override {
        // A folder left in the program's folder would outlive the run.
        RemoveDirectoryA((app_.Folder() + "\\zp.bmp").c_str());
    }

    // A read the library reports as a success: no box may come of it.
    void Read(const char* simWords) {
        app_.SetSim(simWords);
        ASSERT_TRUE(app_.ClickRead()) << "the program did not respond to " << simWords;
        ASSERT_EQ(WAIT_TIMEOUT, WaitForSingleObject(app_.Process(), 0))
            << "the program ended during " << simWords;
        ASSERT_FALSE(app_.AnyOtherDialog())
            << "unexpected message box after " << simWords << ": "
            << Utf8(InspectMessageBox(app_.WaitForOtherDialog()).text);
    }

    void ExpectText(int id, const std::string& expected) {
        EXPECT_EQ(FromGbk(expected), WindowText(app_.Item(id)))
            << "control " << id << ": expected\n"
            << Utf8(expected) << "\nshown\n"
            << Utf8(app_.Text(id));
    }

    AppUnderTest app_;
};

TEST_F(HostileTest, EveryFaultEndsInASaneScreen) {
    for (const HostileCase& row : kCases) {
        SCOPED_TRACE(row.simWords);
        const ExpectedCard& card = ExpectedCardNamed(row.card);
        // Another card's photo first, so that what the picture shows after
        // the row's read can only have come from that read.
        const ExpectedCard& before =
            ExpectedCardNamed(strcmp(row.card, "foreign") == 0 ? "resident" : "foreign");
        ASSERT_NO_FATAL_FAILURE(Read(before.simWords));
        ASSERT_TRUE(ShowsPictureCentred(app_.Item(kIdcPhoto), 102, 126, before.photoBackground));

        ASSERT_NO_FATAL_FAILURE(Read(row.simWords));

        for (int field = 0; field < 8; field++)
            ExpectText(kFieldIds[field], FieldText(card, field, row.texts));
        if (row.texts == Texts::Card || row.texts == Texts::Limits) {
            ExpectText(kIdcCardInfo, card.cardInfo);
        } else {
            // The summary's first label with the hostile card type after it.
            std::string own(card.cardInfo);
            std::string label = own.substr(0, own.find("：") + strlen("："));
            std::wstring shown = WindowText(app_.Item(kIdcCardInfo));
            EXPECT_EQ(0u,
                      shown.find(FromGbk(label + GetterText(row.texts, ReaderEntry::GetName, ""))))
                << "card info shown\n"
                << Utf8(app_.Text(kIdcCardInfo));
        }
        ExpectText(kIdcRawDump, ExpectedDump(card, row.texts, app_.Folder()));
        bool permit = strcmp(row.card, "permit") == 0;
        EXPECT_EQ(!permit, IsWindowEnabled(app_.Item(kIdcNation)) != FALSE)
            << "nation field enabled: expected " << !permit;

        switch (row.picture) {
        case Picture::Photo:
            EXPECT_TRUE(ShowsPictureCentred(app_.Item(kIdcPhoto), 102, 126, card.photoBackground));
            break;
        case Picture::Wide:
            EXPECT_TRUE(ShowsPictureCentred(app_.Item(kIdcPhoto), 30000, 8, card.photoBackground));
            break;
        case Picture::Empty:
            EXPECT_TRUE(ShowsEmptyPicture(app_.Item(kIdcPhoto)));
            break;
        }
        // The next read could not write its photo over a folder.
        RemoveDirectoryA((app_.Folder() + "\\zp.bmp").c_str());
    }
}

// Another image format's headers named like the photo, claiming 20000 x
// 20000 pixels: no decoder allocates for them, so the picture stays empty
// and the program's memory stays small while it reads them.
TEST_F(HostileTest, OtherImageFormatsClaimingHugePicturesShowNoPhotoAndCostNoMemory) {
    const SIZE_T kMostBytes = 100u << 20;
    for (const char* words : {"card=resident fault=pngphoto", "card=permit fault=gifphoto",
                              "card=foreign fault=tiffphoto"}) {
        SCOPED_TRACE(words);
        ASSERT_NO_FATAL_FAILURE(Read("card=fingerprint"));
        ASSERT_NO_FATAL_FAILURE(Read(words));
        EXPECT_TRUE(ShowsEmptyPicture(app_.Item(kIdcPhoto)));
        const SIZE_T peak = PeakPrivateBytes(app_.Process());
        ASSERT_NE(0u, peak) << "no peak private bytes to read";
        EXPECT_LT(peak, kMostBytes) << "peak private bytes " << peak / 1024 << " KiB";
    }
}

} // namespace
