#pragma once

#include <windows.h>

#include <string>

// Holds a file open without sharing, as a virus scanner or an indexer does, and lets go of it
// after a moment from a thread of its own. The destructor waits for the release.
class BriefFileHold {
  public:
    BriefFileHold(const std::wstring& path, DWORD releaseAfterMs) : releaseAfterMs_(releaseAfterMs) {
        file_ = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file_ != INVALID_HANDLE_VALUE)
            releaser_ = CreateThread(nullptr, 0, Release, this, 0, nullptr);
    }
    ~BriefFileHold() {
        if (releaser_) {
            WaitForSingleObject(releaser_, INFINITE);
            CloseHandle(releaser_);
        }
    }
    BriefFileHold(const BriefFileHold&) = delete;
    BriefFileHold& operator=(const BriefFileHold&) = delete;

    bool held() const { return releaser_ != nullptr; }

  private:
    static DWORD WINAPI Release(void* self) {
        auto* hold = static_cast<BriefFileHold*>(self);
        Sleep(hold->releaseAfterMs_);
        CloseHandle(hold->file_);
        return 0;
    }

    DWORD releaseAfterMs_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    HANDLE releaser_ = nullptr;
};
