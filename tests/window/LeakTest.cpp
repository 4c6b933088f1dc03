// Many reads in a row must not grow the program's GDI objects: each read
// replaces the photo bitmap and must free the one it replaces.

#include "tests/window/AppUnderTest.h"
#include "tests/window/GdiObjectCount.h"
#include "tests/window/LiveWindow.h"

#include <gtest/gtest.h>

#include <vector>

// The measure must move when objects come and go, or a leak could never show.
TEST(GdiObjectCount, FollowsObjectsThisProcessCreatesAndDeletes) {
    int before = GdiObjectCount(GetCurrentProcess());
    ASSERT_GT(before, 0) << "the count cannot be read";
    std::vector<HBITMAP> bitmaps;
    for (int i = 0; i < 50; i++)
        bitmaps.push_back(CreateBitmap(8, 8, 1, 32, nullptr));
    int during = GdiObjectCount(GetCurrentProcess());
    for (HBITMAP bitmap : bitmaps)
        DeleteObject(bitmap);
    int after = GdiObjectCount(GetCurrentProcess());
    EXPECT_EQ(before + 50, during) << "before " << before;
    EXPECT_EQ(before, after) << "after deleting the 50 bitmaps again";
}

TEST(LeakTest, HundredsOfReadsKeepTheGdiObjectCountSteady) {
    const char* const kRounds[] = {
        "card=resident fault=none", "card=fingerprint fault=none", "card=foreign fault=none",
        "card=permit fault=none",   "card=resident fault=nophoto", "card=foreign fault=none",
        "card=permit fault=nocard",
    };
    const char kFailedRead[] = "card=permit fault=nocard";
    constexpr int kReads = 300;

    AppUnderTest app;
    ASSERT_TRUE(app.Start()) << "the main dialog did not appear";
    ASSERT_TRUE(app.WaitUntilShown()) << "the main dialog was never shown";

    auto read = [&app, &kFailedRead](const char* words) {
        app.SetSim(words);
        if (!app.ClickRead())
            return false;
        // A failed read's box must go before the next click can land.
        if (strcmp(words, kFailedRead) == 0)
            return app.PressOk(app.WaitForOtherDialog());
        return !app.AnyOtherDialog();
    };
    // Warm up first, so that what is created once and kept is there before
    // the count is taken: fonts, brushes, the imaging library, and what the
    // platform caches for its message boxes, which levels off after about 30.
    for (const char* words : kRounds)
        ASSERT_TRUE(read(words)) << words;
    for (int i = 0; i < 40; i++)
        ASSERT_TRUE(read(kFailedRead)) << "failed read #" << i;

    // Each figure is the lowest over two rounds of reads.
    const int kRoundReads = 2 * std::size(kRounds);
    size_t next = 0;
    auto readNext = [&] { return read(kRounds[next++ % std::size(kRounds)]); };
    int baseline = LowestGdiObjectCount(app.Process(), kRoundReads, readNext);
    ASSERT_GT(baseline, 0) << "a read failed or the program's count cannot be read";
    for (int i = 0; i < kReads; i++)
        ASSERT_TRUE(readNext()) << "read #" << i;
    int after = LowestGdiObjectCount(app.Process(), kRoundReads, readNext);
    ASSERT_GT(after, 0) << "a read failed or the program's count cannot be read";

    // A leak in one kind of round keeps an object every 7 reads: over 40 by
    // the end. The lowest figure moves by a few with what Wine caches.
    EXPECT_LE(after - baseline, 15)
        << "GDI objects before " << baseline << ", after " << kReads << " reads " << after;
}
