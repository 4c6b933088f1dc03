#pragma once
// The wait cursor over work that blocks the window thread, such as a read:
// shown from construction, the cursor from before put back by End or at the
// end of the scope, whichever comes first. It pumps no messages: nothing
// else may set the cursor meanwhile.

#include <windows.h>

class WaitCursor {
  public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

    // Puts back the cursor from before; nothing more happens at the end of the scope.
    void End();

  private:
    HCURSOR m_previous;
    bool m_showing = true;
};
