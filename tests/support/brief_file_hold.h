#pragma once

#include <windows.h>

#include <string>

// Holds a file open for a while, as a virus scanner, a backup agent or an indexer does, from a
// thread of its own. Times count from the making of the object: by default the hold starts at
// once, shares nothing and ends after releaseAfterMs; share and a later start make the holds
// that other programs take.
// Finish (or the destructor) waits for the release.
class BriefFileHold {
  public:
    BriefFileHold(const std::wstring& path, DWORD releaseAfterMs, DWORD share = 0, DWORD startAfterMs = 0)
        : path_(path), share_(share), startAfterMs_(startAfterMs), releaseAfterMs_(releaseAfterMs),
          started_(GetTickCount64()) {
        if (startAfterMs_ == 0 && !Open())
            return;
        releaser_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
        if (!releaser_ && file_ != INVALID_HANDLE_VALUE)
            CloseHandle(file_);
    }
    ~BriefFileHold() { Finish(); }
    BriefFileHold(const BriefFileHold&) = delete;
    BriefFileHold& operator=(const BriefFileHold&) = delete;

    // True once the hold is in place (for a later start: once it is under way).
    bool held() const { return releaser_ != nullptr; }

    // Waits for the release; true when the file was really held.
    bool Finish() {
        if (releaser_) {
            WaitForSingleObject(releaser_, INFINITE);
            CloseHandle(releaser_);
            releaser_ = nullptr;
        }
        return opened_;
    }

  private:
    bool Open() {
        file_ = CreateFileW(path_.c_str(), GENERIC_READ, share_, nullptr, OPEN_EXISTING, 0, nullptr);
        opened_ = file_ != INVALID_HANDLE_VALUE;
        return opened_;
    }

    void SleepUntil(DWORD msAfterStart) const {
        const ULONGLONG passed = GetTickCount64() - started_;
        if (passed < msAfterStart)
            Sleep(static_cast<DWORD>(msAfterStart - passed));
    }

    static DWORD WINAPI Run(void* self) {
        auto* hold = static_cast<BriefFileHold*>(self);
        if (hold->startAfterMs_ > 0) {
            hold->SleepUntil(hold->startAfterMs_);
            if (!hold->Open())
                return 0;
        }
        hold->SleepUntil(hold->releaseAfterMs_);
        CloseHandle(hold->file_);
        return 0;
    }

    std::wstring path_;
    DWORD share_, startAfterMs_, releaseAfterMs_;
    ULONGLONG started_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    HANDLE releaser_ = nullptr;
    bool opened_ = false;
};
