#include "startup_bench.h"

#include "processes.h"
#include "scratch_files.h"
#include "window_classes.h"

#include <cstdio>

namespace bench {

namespace {

struct Program {
    std::wstring exe;
    const wchar_t* className;
};

// The program and its yardsticks, in the order each round starts them.
struct StartUpPrograms {
    Program product, controls, empty, themed;
};

StartUpPrograms ProgramsIn(const std::wstring& bin) {
    return {{bin + L"\\ZorvBridgeOnOff.exe", kProductWindowClass},
            {bin + L"\\controls_window.exe", kControlsWindowClass},
            {bin + L"\\empty_window.exe", kEmptyWindowClass},
            {bin + L"\\themed_window.exe", kThemedWindowClass}};
}

double Start(const Program& program) {
    return StartOnce(program.exe, program.className);
}

void OneRound(const StartUpPrograms& p, StartUpRuns* runs) {
    const double product = Start(p.product);
    const double controls = Start(p.controls);
    const double empty = Start(p.empty);
    const double themed = Start(p.themed);
    if (!runs)
        return;
    runs->controls.Add(product, controls);
    runs->empty.Add(product, empty);
    runs->themed.Add(product, themed);
}

} // namespace

double StartOnce(const std::wstring& exe, const wchar_t* className) {
    Launched run = Launch(exe);
    HWND hwnd = WaitForIdleWindow(run, className);
    const double elapsed = Now() - run.started;
    CloseAndWait(run, hwnd);
    return elapsed;
}

StartUpRuns MeasureStartUp(const Settings& s) {
    const StartUpPrograms programs = ProgramsIn(s.bin);
    ResetWorkstationForOn(kSizes[0], true);
    // A fresh wineserver starts Wine's own services alongside the first programs; those
    // first starts are left out.
    for (int i = 0; i < s.warmUpPairs; ++i) {
        Progress("\rwarm-up %d/%d", i + 1, s.warmUpPairs);
        OneRound(programs, nullptr);
    }
    StartUpRuns result;
    for (int i = 0; i < s.startupPairs; ++i) {
        Progress("\rstart-up %d/%d", i + 1, s.startupPairs);
        OneRound(programs, &result);
    }
    Progress("\n");
    return result;
}

int RunStartupRows(const Settings& s) {
    const StartUpRuns runs = MeasureStartUp(s);
    printf("%8s %8s %8s %8s\n", "program", "controls", "empty", "themed");
    for (size_t i = 0; i < runs.controls.Runs(); ++i)
        printf("%8.1f %8.1f %8.1f %8.1f\n", runs.controls.product[i], runs.controls.baseline[i],
               runs.empty.baseline[i], runs.themed.baseline[i]);
    printf(
        "medians %.1f ms, %.1f ms, %.1f ms, %.1f ms; ratios %.2f (controls), %.2f (empty), %.2f (themed)\n",
        Median(runs.controls.product), Median(runs.controls.baseline), Median(runs.empty.baseline),
        Median(runs.themed.baseline), runs.controls.Ratio(), runs.empty.Ratio(), runs.themed.Ratio());
    return 0;
}

int RunStartupEach(const std::wstring& exe, const std::wstring& kind) {
    constexpr int kRuns = 15;
    ResetWorkstationForOn(kSizes[0], true);
    const wchar_t* className = kind == L"controls" ? kControlsWindowClass
                               : kind == L"empty"  ? kEmptyWindowClass
                               : kind == L"themed" ? kThemedWindowClass
                                                   : kProductWindowClass;
    std::vector<double> ms;
    ms.reserve(kRuns);
    for (int i = 0; i < kRuns; ++i)
        ms.push_back(StartOnce(exe, className));
    for (double v : ms)
        printf("%.0f ", v);
    printf("| median %.1f ms\n", Median(ms));
    return 0;
}

} // namespace bench
