#include "serve/CancelEvent.h"

#ifdef _WIN32

CancelEvent::CancelEvent() : m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CancelEvent::~CancelEvent() {
    if (m_event)
        CloseHandle(m_event);
}

void CancelEvent::Set() {
    SetEvent(m_event);
}

bool CancelEvent::WaitFor(std::chrono::milliseconds wait) {
    return WaitForSingleObject(m_event, static_cast<DWORD>(wait.count())) == WAIT_OBJECT_0;
}

#else

CancelEvent::CancelEvent() = default;
CancelEvent::~CancelEvent() = default;

void CancelEvent::Set() {
    std::lock_guard lock(m_mutex);
    m_set = true;
    m_changed.notify_all();
}

bool CancelEvent::WaitFor(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, wait, [this] { return m_set; });
}

#endif
