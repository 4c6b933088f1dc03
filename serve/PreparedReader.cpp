#include "serve/PreparedReader.h"

#include <cstdio>

namespace {

// Every local path in the console reader's JSON cut to its file name: what
// the service relays goes to web pages.
constexpr wchar_t kReaderArguments[] = L" --no-paths";
// The library's file, which the console reader loads from its own folder or
// else from the system directory.
constexpr wchar_t kLibraryFileName[] = L"\\Lumvex.dll";

} // namespace

PreparedReader::PreparedReader(std::wstring readerExe, std::wstring namedFolder)
    : m_readerExe(std::move(readerExe)), m_namedFolder(std::move(namedFolder)) {}

PreparedReader::~PreparedReader() {
    Release();
}

std::unique_ptr<ReaderChild> PreparedReader::StartChild() const {
    return std::make_unique<ReaderChild>(m_readerExe, kReaderArguments, m_namedFolder);
}

ChildResult PreparedReader::Prepare(unsigned timeoutMs, CancelEvent& stop) {
    // Still good: the child prepared waits, or its binding failed and
    // nothing has changed since that would make another bind.
    const std::string stamp = LibraryStamp();
    if (!m_readSince && stamp == m_preparedStamp && (!m_prepared || m_prepared->Running()))
        return m_bound;

    // Gone, crashed or bound to a file since changed: ended (its folder
    // removed) before another is started.
    m_prepared.reset();
    m_readSince = false;
    m_preparedStamp = stamp;
    std::unique_ptr<ReaderChild> child = StartChild();
    // A library that hangs while binding is ended by the read's own time-out.
    ChildResult ended;
    if (!child->WaitBound(timeoutMs, stop.Handle(), ended)) {
        // Stopped: nothing learnt, to be tried again if the queue goes on.
        m_readSince = ended.end == ChildEnd::Cancelled;
        m_bound = ended;
        return m_bound;
    }
    m_bound = ChildResult();
    m_bound.end = ChildEnd::Exited;
    m_bound.output = child->BoundLine();
    m_prepared = std::move(child);
    return m_bound;
}

ChildResult PreparedReader::Read(unsigned timeoutMs, CancelEvent& cancel) {
    m_readSince = true;
    if (!m_prepared || !m_prepared->Running() || LibraryStamp() != m_preparedStamp)
        m_prepared.reset();
    std::unique_ptr<ReaderChild> child = m_prepared ? std::move(m_prepared) : StartChild();
    return child->Read(timeoutMs, cancel.Handle());
}

void PreparedReader::Release() {
    m_prepared.reset();
}

std::string PreparedReader::LibraryStamp() const {
    wchar_t system[MAX_PATH];
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring paths[] = {
        m_readerExe.substr(0, m_readerExe.find_last_of(L"\\/")) + kLibraryFileName,
        std::wstring(system, length < MAX_PATH ? length : 0) + kLibraryFileName};
    std::string stamp;
    for (const std::wstring& path : paths) {
        WIN32_FILE_ATTRIBUTE_DATA file;
        char text[96] = "-;";
        if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &file))
            snprintf(text, sizeof(text), "%lu:%lu:%lu:%lu:%lu:%lu;", file.nFileSizeLow,
                     file.nFileSizeHigh, file.ftLastWriteTime.dwLowDateTime,
                     file.ftLastWriteTime.dwHighDateTime, file.ftCreationTime.dwLowDateTime,
                     file.ftCreationTime.dwHighDateTime);
        stamp += text;
    }
    return stamp;
}
