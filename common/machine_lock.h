#pragma once

#include "common/scoped_win.h"

#include <windows.h>

// A lock shared by every process on the computer, whatever user or session runs it: a named
// mutex in the Global\ namespace that any signed-in user may wait for. Held from a successful
// Take until the object goes.
class MachineLock {
  public:
    enum class State {
        Taken,  // this process holds it (also when a process that held it was ended)
        Busy,   // another holder kept it for the whole wait
        Failed, // it could not be made or opened: error() says why
    };

    // Waits up to waitMs for the lock called name ("Global\\...").
    MachineLock(const wchar_t* name, DWORD waitMs);
    ~MachineLock();
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

    // True when another process (or thread) holds the lock now; takes nothing, waits for nothing.
    static bool HeldElsewhere(const wchar_t* name);

    State state() const { return state_; }
    DWORD error() const { return error_; }

  private:
    ScopedHandle<HandleTraits> mutex_;
    State state_ = State::Failed;
    DWORD error_ = 0;
};
