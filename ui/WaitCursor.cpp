/*
 * Swaps the cursor and restores it once: m_showing turns a repeated End into nothing.
 */
#include "ui/WaitCursor.h"

WaitCursor::WaitCursor() : m_previous(SetCursor(LoadCursor(nullptr, IDC_WAIT))) {}

WaitCursor::~WaitCursor() {
    End();
}

void WaitCursor::End() {
    if (!m_showing)
        return;
    SetCursor(m_previous);
    m_showing = false;
}
