#pragma once
// A signal set once, when a read's caller is gone: waited on by the worker
// between a wait's attempts and, on Windows, beside the reader child.

#include <chrono>

#ifdef _WIN32
#include <windows.h>
#else
#include <condition_variable>
#include <mutex>
#endif

class CancelEvent {
  public:
    CancelEvent();
    ~CancelEvent();
    CancelEvent(const CancelEvent&) = delete;
    CancelEvent& operator=(const CancelEvent&) = delete;

    void Set();

    // True when it is set, or is set within `wait`.
    bool WaitFor(std::chrono::milliseconds wait);

#ifdef _WIN32
    // A manual-reset event, for a wait on it beside a process.
    HANDLE Handle() const {
        return m_event;
    }
#endif

  private:
#ifdef _WIN32
    HANDLE m_event;
#else
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
#endif
};
