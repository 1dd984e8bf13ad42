// Measures ZorvBridgeOnOff against plain Win32 yardsticks and prints one table: start-up
// against the eleven controls of its window made plainly, an empty window and one with the
// program's manifest and three themed buttons; the ON switch against durable and bare copies made
// one after another; the real program's ON press; the console companion; its peak working set
// and its size. Every timed figure is the median of paired, interleaved runs (program, yardstick,
// program, ...), so drift hits both alike. Each measurement has a room of its own in bench/.
//
//   zorv_bench table <bin folder> [--quick]   the whole table (what make bench prints)
//   zorv_bench peak <folder>                  one ON switch in a fresh process; writes its peak
//   zorv_bench switch-phases                  where the time of an ON switch goes
//   zorv_bench startup-phases <bin folder>    where the start-up time goes
//   zorv_bench startup <bin folder>           the start-up pairs alone, run by run
//   zorv_bench switch [rounds]                the switch rows alone (15 rounds each unless told)
//   zorv_bench startup-each <exe> product|controls|empty|themed   one program started 15 times in a row
//   zorv_bench calls                          the calls a press makes, by function
#include "bench_settings.h"
#include "call_table.h"
#include "memory_peak.h"
#include "report.h"
#include "startup_breakdown.h"
#include "startup_bench.h"
#include "support/throwaway_machine.h"
#include "switch_bench.h"
#include "switch_phases.h"
#include "table.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <string>

namespace {

int RunSwitchRows(int rounds) {
    bench::SwitchRuns switches[bench::kSizeCount];
    for (int i = 0; i < bench::kSizeCount; ++i)
        switches[i] = bench::MeasureSwitch(bench::kSizes[i], rounds, bench::kSizeNames[i]);
    bench::PrintSwitchRows(switches);
    return 0;
}

int RunTableMode(int argc, wchar_t** argv) {
    bench::Settings s;
    s.bin = argv[2];
    if (argc > 3 && std::wstring(argv[3]) == L"--quick")
        s = bench::QuickSettings(argv[2]);
    return bench::RunTable(s);
}

int Usage() {
    fprintf(stderr, "usage: zorv_bench table <bin folder> [--quick] | peak <folder> | switch-phases |\n"
                    "       startup-phases <bin folder> | startup <bin folder> | startup-each <exe> "
                    "product|controls|empty|themed |\n"
                    "       switch [rounds] | calls\n");
    return 2;
}

int RunMode(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"peak" && argc > 2)
        return bench::RunPeakChild(argv[2]);
    if (mode == L"switch-phases")
        return bench::RunSwitchPhases();
    if (mode == L"calls")
        return bench::PrintCallCounts();
    if (mode == L"startup-each" && argc > 3)
        return bench::RunStartupEach(argv[2], argv[3]);
    if (mode == L"startup" && argc > 2) {
        bench::Settings s;
        s.bin = argv[2];
        return bench::RunStartupRows(s);
    }
    if (mode == L"switch")
        return RunSwitchRows(argc > 2 ? _wtoi(argv[2]) : 15);
    if (mode == L"startup-phases" && argc > 2)
        return bench::RunStartupPhases(argv[2]);
    if (mode == L"table" && argc > 2)
        return RunTableMode(argc, argv);
    return Usage();
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    // It rewrites MicroStation's msconfig.cfg and the settings file at C:\ with test data.
    throwaway_machine::RequireThrowawayMachine();
    // Plain \n on the pipe to the script.
    _setmode(_fileno(stdout), _O_BINARY);
    setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    return RunMode(argc, argv);
}
