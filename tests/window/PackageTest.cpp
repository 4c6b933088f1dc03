// The release package as shipped: unpacked into a fresh folder, with the
// simulated library copied beside the program as its README.txt says, it
// reads a card.

#include "tests/common/TempFolder.h"
#include "tests/window/AppUnderTest.h"
#include "tests/common/ExpectedCards.h"
#include "tests/window/LiveWindow.h"
#include "tests/window/MessageBoxCheck.h"
#include "tests/window/PictureCheck.h"
#include "tests/common/StoredZip.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PackageTest, TheUnpackedPackageReadsACardWithTheSimulatorBesideTheProgram) {
    const ExpectedCard& card = ExpectedCardNamed("resident");
    const std::string folder = NewTempFolder("lumvex_package_");
    ASSERT_FALSE(folder.empty()) << "no folder to unpack into: error " << GetLastError();
    std::string error;
    ASSERT_TRUE(UnpackStoredZip(WindowsPath(LUMVEX_PACKAGE_ZIP), folder, &error)) << error;
    ASSERT_TRUE(CopyFileA((folder + "\\simulator\\Lumvex.dll").c_str(),
                          (folder + "\\Lumvex.dll").c_str(), TRUE))
        << "no simulator\\Lumvex.dll to copy: error " << GetLastError();

    AppUnderTest app(folder, L"Lumvex_Demo.exe");
    ASSERT_TRUE(app.Start()) << "the main dialog did not appear";
    ASSERT_TRUE(app.WaitUntilShown()) << "the main dialog was never shown";
    ASSERT_FALSE(app.AnyOtherDialog())
        << "message box at start: " << Utf8(InspectMessageBox(app.WaitForOtherDialog()).text);
    app.SetSim(card.simWords);
    ASSERT_TRUE(app.ClickRead()) << "the program did not respond";
    ASSERT_FALSE(app.AnyOtherDialog())
        << "message box after the read: " << Utf8(InspectMessageBox(app.WaitForOtherDialog()).text);

    for (int i = 0; i < 8; i++) {
        int id = kIdcName + i;
        EXPECT_EQ(FromGbk(card.fields[i]), app.Text(id))
            << "control " << id << ": expected " << Utf8(card.fields[i]) << ", shown "
            << Utf8(app.Text(id));
    }
    EXPECT_EQ(FromGbk(card.cardInfo), app.Text(kIdcCardInfo)) << "card info expected\n"
                                                              << Utf8(card.cardInfo) << "\nshown\n"
                                                              << Utf8(app.Text(kIdcCardInfo));
    EXPECT_TRUE(ShowsPictureCentred(app.Item(kIdcPhoto), 102, 126, card.photoBackground));
    EXPECT_TRUE(app.Close()) << "the program did not end when its dialog closed";
}

} // namespace
