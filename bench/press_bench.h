#pragma once

#include "bench_settings.h"

#include <windows.h>

#include <vector>

// The real exe's ON press: the program started on the installed workstation, its ON button
// clicked, timed from the click to the process's end, and its peak working set read after it.
namespace bench {

struct PressRuns {
    std::vector<double> ms;
    std::vector<double> peakMb; // read from outside after the end, when the system allows it
    DWORD peakError = 0;
    bool AllPeaksRead() const { return peakMb.size() == ms.size(); }
};

PressRuns MeasurePress(const Settings& s, ULONGLONG size, const char* name);

} // namespace bench
