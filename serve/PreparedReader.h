#pragma once
// The service's reader runs: each a console reader child (ReaderChild),
// started and bound to the library ahead of its read, so that a read pays
// only for the read. A prepared child that has ended, or whose library's
// file changed or went since, is replaced before it is used.

#include "serve/ReadQueue.h"
#include "serve/ReaderChild.h"

#include <memory>
#include <string>

class PreparedReader : public ReaderRuns {
  public:
    // `readerExe`: Lumvex_Read.exe beside the service; `namedFolder`: the
    // work-folder setting, or empty for a fresh private folder per child.
    PreparedReader(std::wstring readerExe, std::wstring namedFolder);
    ~PreparedReader();

    ChildResult Prepare(unsigned timeoutMs, CancelEvent& stop) override;
    ChildResult Read(unsigned timeoutMs, CancelEvent& cancel) override;
    void Release() override;

  private:
    // The library's files as the console reader looks for them (beside it,
    // then in the system directory): size and times, or their absence.
    std::string LibraryStamp() const;
    std::unique_ptr<ReaderChild> StartChild() const;

    const std::wstring m_readerExe;
    const std::wstring m_namedFolder;
    std::unique_ptr<ReaderChild> m_prepared; // waiting for the next read
    std::string m_preparedStamp;  // the library's files when it was prepared
    ChildResult m_bound;          // what its binding gave
    bool m_readSince = true;      // a read since the last preparation
};
