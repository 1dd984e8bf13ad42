#pragma once

#include <windows.h>

#include <string>

// How many runs each measurement makes, and the three file sizes every switch row is made at.
namespace bench {

inline constexpr int kSizeCount = 3;
inline constexpr ULONGLONG kSizes[kSizeCount] = {10ull * 1024, 1024ull * 1024, 100ull * 1024 * 1024};
inline constexpr const char* kSizeNames[kSizeCount] = {"10 KB", "1 MB", "100 MB"};

struct Settings {
    std::wstring bin; // the folder of the programs, in Wine's names
    int startupPairs = 31;
    int warmUpPairs = 5;
    int switchPairs[kSizeCount] = {41, 31, 15};
    int pressRuns = 15;
};

// Three runs of each, to try the bench itself (--quick).
inline Settings QuickSettings(const std::wstring& bin) {
    Settings s;
    s.bin = bin;
    s.startupPairs = 3;
    s.switchPairs[0] = s.switchPairs[1] = s.switchPairs[2] = 3;
    s.pressRuns = 3;
    return s;
}

} // namespace bench
