// A thousand reads in a row, mixing card kinds, hostile faults and failed
// reads, must leave the program's GDI objects, USER objects and private bytes
// where they were.

#include "tests/window/AppUnderTest.h"
#include "tests/window/GdiObjectCount.h"
#include "tests/window/LiveWindow.h"
#include "tests/window/MessageBoxCheck.h"
#include "tests/window/PrivateBytes.h"
#include "tests/window/UserObjectCount.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The measures must move when objects come and go, or a leak could never show.
TEST(UserObjectCount, FollowsWindowsThisProcessCreatesAndDestroys) {
    // The first window of a thread may bring hidden ones of the platform's
    // along; those are there before the count is taken.
    HWND parent =
        CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, parent);
    int before = UserObjectCount(GetCurrentProcess());
    ASSERT_GT(before, 0) << "the count cannot be read";
    std::vector<HWND> children;
    for (int i = 0; i < 20; i++)
        children.push_back(
            CreateWindowA("STATIC", "", WS_CHILD, 0, 0, 5, 5, parent, nullptr, nullptr, nullptr));
    int during = UserObjectCount(GetCurrentProcess());
    for (HWND child : children)
        DestroyWindow(child);
    int after = UserObjectCount(GetCurrentProcess());
    DestroyWindow(parent);
    EXPECT_EQ(before + 20, during) << "before " << before << ", with 20 more windows";
    EXPECT_EQ(before, after) << "after destroying them again";
}

TEST(PrivateBytes, FollowsMemoryThisProcessCommitsAndReleases) {
    const SIZE_T kBlock = 64 << 20;
    SIZE_T before = PrivateBytes(GetCurrentProcess());
    ASSERT_GT(before, 0u) << "the figure cannot be read";
    void* block = VirtualAlloc(nullptr, kBlock, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(nullptr, block);
    memset(block, 1, kBlock);
    SIZE_T during = PrivateBytes(GetCurrentProcess());
    VirtualFree(block, 0, MEM_RELEASE);
    SIZE_T after = PrivateBytes(GetCurrentProcess());
    EXPECT_GE(during, before + kBlock * 9 / 10) << "before " << before << ", with 64 MB " << during;
    EXPECT_LE(after, before + kBlock / 10) << "before " << before << ", after releasing " << after;
}

struct SoakRead {
    const char* simWords;
    const char* message; // the read command's box; null for a read that succeeds
};

const SoakRead kMix[] = {
    {"card=resident fault=none", nullptr},
    {"card=fingerprint fault=nonul", nullptr},
    {"card=foreign fault=badbytes", nullptr},
    {"card=permit fault=limits", nullptr},
    {"card=resident fault=nocard", "读卡失败！"},
    {"card=fingerprint fault=emptyphoto", nullptr},
    {"card=foreign fault=cutphoto", nullptr},
    {"card=permit fault=textphoto", nullptr},
    {"card=resident fault=widephoto", nullptr},
    {"card=fingerprint fault=nodevice", "设备连接失败，请检查设备是否插好！"},
    {"card=foreign fault=hugephoto", nullptr},
    {"card=permit fault=nophoto", nullptr},
    {"card=foreign fault=folderphoto", nullptr},
    {"card=permit fault=none", nullptr},
};

struct Sample {
    int reads;
    int gdi;
    int user;
    SIZE_T privateBytes;
};

class SoakTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(app_.Start()) << "the main dialog did not appear";
        ASSERT_TRUE(app_.WaitUntilShown()) << "the main dialog was never shown";
    }

    void Read(const SoakRead& read) {
        app_.SetSim(read.simWords);
        ASSERT_TRUE(app_.ClickRead()) << "the program did not respond to " << read.simWords;
        if (read.message) {
            HWND box = app_.WaitForOtherDialog();
            ASSERT_NE(nullptr, box) << "no message box after " << read.simWords;
            ASSERT_EQ(FromGbk(read.message), InspectMessageBox(box).text) << read.simWords;
            ASSERT_TRUE(app_.PressOk(box)) << "the box did not close on OK";
        }
        ASSERT_FALSE(app_.AnyOtherDialog()) << "a message box after " << read.simWords;
        // The next read could write no photo over a folder.
        RemoveDirectoryA((app_.Folder() + "\\zp.bmp").c_str());
    }

    // The figures after `reads` reads; the GDI objects' is the lowest over
    // one more round of the mix.
    Sample Take(int reads) {
        size_t next = 0;
        auto readNext = [&] {
            Read(kMix[next++]);
            return !HasFatalFailure();
        };
        Sample sample{reads, LowestGdiObjectCount(app_.Process(), std::size(kMix), readNext),
                      UserObjectCount(app_.Process()), PrivateBytes(app_.Process())};
        printf("after %4d reads: GDI objects %d, USER objects %d, private bytes %llu\n", reads,
               sample.gdi, sample.user, static_cast<unsigned long long>(sample.privateBytes));
        fflush(stdout);
        RecordProperty("gdi_" + std::to_string(reads), sample.gdi);
        RecordProperty("user_" + std::to_string(reads), sample.user);
        RecordProperty("private_kb_" + std::to_string(reads),
                       static_cast<int>(sample.privateBytes / 1024));
        return sample;
    }

    AppUnderTest app_;
};

TEST_F(SoakTest, AThousandMixedReadsKeepObjectsAndMemorySteady) {
    constexpr int kReads = 1000;
    // Warm up first, so that what is created once and kept is there before
    // the first figures: fonts, brushes, the imaging library, and what the
    // platform caches for its message boxes, which levels off after about 30.
    for (int i = 0; i < 40; i++)
        ASSERT_NO_FATAL_FAILURE(Read(kMix[i % std::size(kMix)])) << "warm-up read #" << i;

    std::vector<Sample> samples = {Take(0)};
    if (HasFatalFailure())
        return;
    const DWORD start = GetTickCount();
    for (int i = 1; i <= kReads; i++) {
        ASSERT_NO_FATAL_FAILURE(Read(kMix[i % std::size(kMix)])) << "read #" << i;
        if (i % 500 == 0) {
            samples.push_back(Take(i));
            if (HasFatalFailure())
                return;
        }
    }
    ASSERT_EQ(WAIT_TIMEOUT, WaitForSingleObject(app_.Process(), 0)) << "the program ended";
    printf("%d reads after the warm-up took %lu s\n", kReads, (GetTickCount() - start) / 1000);

    const Sample& first = samples.front();
    for (const Sample& sample : samples) {
        SCOPED_TRACE(testing::Message() << "after " << sample.reads << " reads");
        ASSERT_GT(sample.gdi, 0) << "a read failed or the GDI count cannot be read";
        ASSERT_GT(sample.user, 0) << "the USER count cannot be read";
        ASSERT_GT(sample.privateBytes, 0u) << "private bytes cannot be read";
        // A leak in one read of the mix would add one per 14 reads: over 35
        // by the middle. The lowest figure moves by a few with what Wine caches.
        EXPECT_LE(sample.gdi - first.gdi, 15)
            << "GDI objects at 0 reads " << first.gdi << ", now " << sample.gdi;
        EXPECT_LE(sample.user - first.user, 2)
            << "USER objects at 0 reads " << first.user << ", now " << sample.user;
        // The wide photo's bitmap alone is close to 1 MB: one kept per 14
        // reads would add 35 MB by the middle, 1 KB kept per read 500 KB.
        // What the heap keeps for reuse stays far below 1 MB.
        EXPECT_LE(sample.privateBytes, first.privateBytes + (1u << 20))
            << "private bytes at 0 reads " << first.privateBytes << ", now " << sample.privateBytes;
    }
}

} // namespace
