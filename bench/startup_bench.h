#pragma once

#include "bench_settings.h"
#include "timing.h"

#include <string>

// Start-up: launch to an idle, visible window, the program against its three window yardsticks,
// run in turn in each round: the eleven controls of its window made plainly (the goal's
// yardstick), an empty window, and a window with the program's manifest and three themed buttons.
namespace bench {

struct StartUpRuns {
    Paired controls; // product, the window's eleven controls made plainly
    Paired empty;    // the same product runs, a bare empty window
    Paired themed;   // the same product runs, the manifest and three themed buttons
};

StartUpRuns MeasureStartUp(const Settings& s);

// Launch to idle, visible window of that class, once; the window is then closed.
double StartOnce(const std::wstring& exe, const wchar_t* className);

// zorv_bench startup: the start-up pairs alone, run by run.
int RunStartupRows(const Settings& s);

// zorv_bench startup-each: one program started 15 times in a row, with no other in between.
// kind: product, controls, empty or themed.
int RunStartupEach(const std::wstring& exe, const std::wstring& kind);

} // namespace bench
