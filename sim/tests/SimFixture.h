#pragma once
// Every test gets a fresh working folder holding the simulated library's
// control file, call log and photo; the library itself is loaded once per
// process, straight from the build tree.

#include "card/CardRecord.h"
#include "reader/ReaderApi.h"
#include "tests/common/FileBytes.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// One line of the library's call log.
struct LoggedCall {
    std::string call; // "UCommand1 0x41" for a command, the entry's name otherwise
    int32_t args[3] = {};
    unsigned long long addresses[3] = {};
    int32_t status = 0;
    std::string cursor; // the caller's cursor: "wait" or "other"
};

// Little-endian fields of a file's bytes, as bitmap headers hold them.
uint32_t Read32(const std::vector<unsigned char>& bytes, size_t pos);
uint16_t Read16(const std::vector<unsigned char>& bytes, size_t pos);

class SimFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    static const ReaderApi& Api();

    // Rewrites the control file the library reads at every Open.
    void WriteControl(const char* words);
    void RemoveControl();
    // Writes a control file that puts this kind's sample card in the reader.
    void InsertCard(CardKind kind);
    // The calls logged since the last TakeLog; the log starts again empty.
    std::vector<LoggedCall> TakeLog();
    // The same, as the bytes of the file.
    std::string TakeLogText();

    // The working folder, ANSI, without a trailing backslash.
    const std::string& Folder() const { return folder_; }
    std::string PhotoPath() const { return folder_ + "\\zp.bmp"; }
    bool PhotoExists() const;

    // A death test's child runs the test again, with a fresh folder of its
    // own. Called before the death test, ShareFolderWithChild names this
    // folder to the child; called in the child, UseSharedFolder drops the
    // child's folder and reads and logs in the parent's, so that the parent
    // finds the child's calls in its own log.
    void ShareFolderWithChild();
    void UseSharedFolder();
    void RemovePhoto();

  private:
    std::string FileInFolder(const char* name) const { return folder_ + "\\" + name; }

    std::string folder_;
    char previousDirectory_[MAX_PATH] = {};
};

// The names of `calls` in order, for comparing whole sequences.
std::vector<std::string> CallNames(const std::vector<LoggedCall>& calls);
