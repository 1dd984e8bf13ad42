#pragma once

#include "window/switch_press.h"

#include <windows.h>

#include <functional>
#include <thread>

// Another press in progress, as the switch lock shows it to every process on the computer: the
// lock held by its name. A mutex is taken again by the thread that holds it, so the holder runs
// on a thread of its own.
class SwitchLockHold {
  public:
    // Takes the lock, and lets it go after holdMs, once done (what the other press did) has run.
    explicit SwitchLockHold(DWORD holdMs, const std::function<void()>& done = {}) {
        HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([=] {
            HANDLE lock = Take();
            SetEvent(taken);
            Sleep(holdMs);
            if (done)
                done();
            ReleaseMutex(lock);
            CloseHandle(lock);
        });
        WaitForSingleObject(taken, INFINITE);
        CloseHandle(taken);
    }
    ~SwitchLockHold() {
        if (thread_.joinable())
            thread_.join();
        if (keeper_)
            CloseHandle(keeper_);
    }
    SwitchLockHold(const SwitchLockHold&) = delete;
    SwitchLockHold& operator=(const SwitchLockHold&) = delete;

    // A press that was killed while it held the lock, with another one already waiting: the
    // holder's thread has ended without letting go, and the lock lives on, since its handle is
    // kept open until this object goes (a mutex whose last handle closes is gone, and the next wait would
    // meet a new one). So the next wait for it gets WAIT_ABANDONED, until one has had it.
    struct Abandoned {};
    explicit SwitchLockHold(Abandoned) {
        thread_ = std::thread([this] { keeper_ = Take(); });
        thread_.join(); // ended: the lock is abandoned from here on
    }

  private:
    // Made or opened, then waited for: a mutex that exists already is not owned by its opener.
    // Not for ever: a lock that a faulty press never let go must fail a test, not hang it.
    static HANDLE Take() {
        HANDLE lock = CreateMutexW(nullptr, FALSE, switch_press::kSwitchLockName);
        WaitForSingleObject(lock, 15000);
        return lock;
    }

    std::thread thread_;
    HANDLE keeper_ = nullptr;
};
