// The wait of a synchronous request, which blocks the user-interface thread:
// the windows are repainted before it starts, so that a window which has just
// closed is gone from the screen, and the busy cursor shows until it ends, on
// every way out. No event runs meanwhile, so no click or key reaches a window
// during the wait.
#pragma once

namespace velomin::platform {

class Wait {
public:
    Wait();
    ~Wait();
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;
};

// The real backend (Services::beginWait and endWait); waits nest.
void beginWaitCursor();
void endWaitCursor();

}  // namespace velomin::platform
