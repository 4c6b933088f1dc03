// A photo left from an earlier read is never shown beside another card's
// data: when "zp.bmp" cannot be deleted before a read and the library writes
// no new one, the picture stays empty.

#include "tests/window/AppUnderTest.h"
#include "tests/common/ExpectedCards.h"
#include "tests/window/LiveWindow.h"
#include "tests/window/PictureCheck.h"
#include "tests/window/UndeletablePhoto.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class StalePhotoTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(app_.Start()) << "the main dialog did not appear";
        ASSERT_TRUE(app_.WaitUntilShown()) << "the main dialog was never shown";
    }

    void Read(const char* simWords) {
        app_.SetSim(simWords);
        ASSERT_TRUE(app_.ClickRead()) << "the program did not respond to " << simWords;
        ASSERT_FALSE(app_.AnyOtherDialog())
            << "unexpected message box after " << simWords << ": "
            << Utf8(InspectMessageBox(app_.WaitForOtherDialog()).text);
    }

    std::string PhotoPath() const { return app_.Folder() + "\\zp.bmp"; }

    AppUnderTest app_;
};

TEST_F(StalePhotoTest, AnotherCardsReadShowsNoPhotoWhenTheOldOneCannotBeDeleted) {
    const ExpectedCard& first = ExpectedCardNamed("resident");
    const ExpectedCard& second = ExpectedCardNamed("foreign");
    for (const UndeletableWay& way : kUndeletableWays) {
        SCOPED_TRACE(way.how);
        ASSERT_NO_FATAL_FAILURE(Read(first.simWords));
        ASSERT_TRUE(ShowsPictureCentred(app_.Item(kIdcPhoto), 102, 126, first.photoBackground));

        {
            std::unique_ptr<UndeletablePhoto> lock = way.make(PhotoPath());
            ASSERT_NO_FATAL_FAILURE(Read("card=foreign fault=nophoto"));
            ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(PhotoPath().c_str()))
                << "nothing left at " << PhotoPath() << ": the delete did not fail";

            for (int i = 0; i < 8; i++) {
                int id = kIdcName + i;
                EXPECT_EQ(FromGbk(second.fields[i]), app_.Text(id))
                    << "control " << id << ": expected " << Utf8(second.fields[i]) << ", shown "
                    << Utf8(app_.Text(id));
            }
            EXPECT_TRUE(ShowsEmptyPicture(app_.Item(kIdcPhoto)));
        }
        DeleteFileA(PhotoPath().c_str());
    }
}

} // namespace
