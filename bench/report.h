#pragma once

#include "bench_settings.h"
#include "memory_peak.h"
#include "press_bench.h"
#include "startup_bench.h"
#include "switch_bench.h"
#include "timing.h"

#include <windows.h>

#include <vector>

// The table make bench prints: one row a figure, the program against its yardstick, with the
// goal and its verdict where the figure has one (goals.h), and the notes under it.
namespace bench {

struct TableResults {
    int warmUpPairs = 0;
    StartUpRuns startUp;
    SwitchRuns switches[kSizeCount];
    PressRuns presses[kSizeCount];
    Paired consoleStatus;
    Paired consoleOn[kSizeCount];
    bool peaksFromOutside = true;            // each press's peak was read after its end
    std::vector<Peak> inProcess[kSizeCount]; // else: a fresh harness process's SwitchOn
    ULONGLONG exeBytes = 0;
};

void PrintTable(const TableResults& results);

// The ON switch's rows alone (zorv_bench switch).
void PrintSwitchRows(const SwitchRuns (&switches)[kSizeCount]);

} // namespace bench
