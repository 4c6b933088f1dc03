// A photo left from an earlier read is never shown beside another card's
// data: when "zp.bmp" cannot be deleted before a read and the library writes
// no new one, the picture stays empty.

#include "tests/window/AppUnderTest.h"
#include "tests/window/ExpectedCards.h"
#include "tests/window/LiveWindow.h"
#include "tests/window/PictureCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Keeps the photo's name from being deleted, the old photo readable, and
// undoes that when it goes.
class Undeletable {
  public:
    virtual ~Undeletable() = default;
};

// Held open by another program that lets others read it but not delete it.
class HeldOpen : public Undeletable {
  public:
    explicit HeldOpen(const std::string& path)
        : file_(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldOpen() override {
        if (file_ != INVALID_HANDLE_VALUE)
            CloseHandle(file_);
    }

  private:
    HANDLE file_;
};

class ReadOnly : public Undeletable {
  public:
    explicit ReadOnly(const std::string& path) : path_(path) {
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    }
    ~ReadOnly() override { SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL); }

  private:
    std::string path_;
};

// A folder where the photo was: neither the program nor the library can put
// a file there, and there is nothing to load.
class FolderInstead : public Undeletable {
  public:
    explicit FolderInstead(const std::string& path) : path_(path) {
        DeleteFileA(path.c_str());
        CreateDirectoryA(path.c_str(), nullptr);
    }
    ~FolderInstead() override { RemoveDirectoryA(path_.c_str()); }

  private:
    std::string path_;
};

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
    const struct {
        const char* how;
        std::unique_ptr<Undeletable> (*make)(const std::string& path);
    } kWays[] = {
        {"held open without delete sharing",
         [](const std::string& path) -> std::unique_ptr<Undeletable> {
             return std::make_unique<HeldOpen>(path);
         }},
        {"read-only",
         [](const std::string& path) -> std::unique_ptr<Undeletable> {
             return std::make_unique<ReadOnly>(path);
         }},
        {"a folder of that name",
         [](const std::string& path) -> std::unique_ptr<Undeletable> {
             return std::make_unique<FolderInstead>(path);
         }},
    };
    const ExpectedCard& first = ExpectedCardNamed("resident");
    const ExpectedCard& second = ExpectedCardNamed("foreign");
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.how);
        ASSERT_NO_FATAL_FAILURE(Read(first.simWords));
        ASSERT_TRUE(ShowsPictureCentred(app_.Item(kIdcPhoto), 102, 126, first.photoBackground));

        {
            std::unique_ptr<Undeletable> lock = way.make(PhotoPath());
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
