#pragma once
// One run of the console reader as a child process, prepared ahead of its
// read: started with --wait-for-go in a folder of its own, it binds the
// library and waits; told to go, it reads once and ends. It runs in a job
// object from its first instruction, so that nothing it starts outlives it
// or the service, and it holds no handle of the service but its own pipe
// ends: not the listening socket, nor any caller's connection.

#include "serve/WorkFolder.h"
#include "serve/core/ReadAnswer.h"

#include <windows.h>

#include <mutex>
#include <string>
#include <thread>

class ReaderChild {
  public:
    // Starts `exe` --wait-for-go with `arguments` (a command line tail,
    // already quoted) in a folder of its own: the work-folder setting
    // `namedFolder`, or a fresh private one. Its errors go to the service's
    // standard error; it inherits the environment.
    ReaderChild(const std::wstring& exe, const std::wstring& arguments,
                const std::wstring& namedFolder);
    // Ends it and whatever it started, and removes its folder.
    ~ReaderChild();
    ReaderChild(const ReaderChild&) = delete;
    ReaderChild& operator=(const ReaderChild&) = delete;

    // Waits at most `timeoutMs`, or until `stop` is set, for the library to
    // bind. True when it did: the child waits to be told to read. Otherwise
    // the child has ended, and `ended` says how (a binding that failed is
    // answered as a read is).
    bool WaitBound(DWORD timeoutMs, HANDLE stop, ChildResult& ended);

    // The library's object the child wrote once bound (--check-library's).
    std::string BoundLine();

    // Still running: bound and waiting, or binding.
    bool Running() const;

    // Tells it to read, and waits at most `timeoutMs` for its end, or until
    // `cancel` (may be null) is set.
    ChildResult Read(DWORD timeoutMs, HANDLE cancel);

  private:
    void Start(const std::wstring& exe, const std::wstring& arguments);
    void Drain();
    void End();
    ChildResult Ended(ChildEnd end);

    WorkFolder m_folder; // first in, last out: removed once the child is gone
    HANDLE m_job = nullptr;
    HANDLE m_process = nullptr;
    HANDLE m_input = nullptr;    // the write end of its standard input
    HANDLE m_output = nullptr;   // the read end of its standard output
    HANDLE m_lineSeen = nullptr; // set at its first line end, or the output's end
    DWORD m_error = ERROR_SUCCESS;
    ChildEnd m_failed = ChildEnd::NotStarted; // why there is no process, when there is none
    std::mutex m_mutex;
    std::string m_text; // its standard output so far
    bool m_cut = false;
    std::thread m_drain;
};
