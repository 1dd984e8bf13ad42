#pragma once

#include <windows.h>

#include <thread>

// Another press in progress, as the switch lock shows it to every process on the computer: the
// lock held by its name. A mutex is taken again by the thread that holds it, so the holder runs
// on a thread of its own.
class SwitchLockHold {
  public:
    // Takes the lock, and lets it go after holdMs; with abandon, the thread ends holding it, as
    // a killed press leaves it.
    explicit SwitchLockHold(DWORD holdMs, bool abandon = false) {
        HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([=] {
            HANDLE lock = CreateMutexW(nullptr, TRUE, L"Global\\ZorvBridgeOnOff.Switch");
            SetEvent(taken);
            Sleep(holdMs);
            if (!abandon)
                ReleaseMutex(lock);
            CloseHandle(lock);
        });
        WaitForSingleObject(taken, INFINITE);
        CloseHandle(taken);
    }
    ~SwitchLockHold() { thread_.join(); }
    SwitchLockHold(const SwitchLockHold&) = delete;
    SwitchLockHold& operator=(const SwitchLockHold&) = delete;

  private:
    std::thread thread_;
};
