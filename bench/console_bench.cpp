#include "console_bench.h"

#include "processes.h"
#include "scratch_files.h"
#include "window/file_compare.h"
#include "yardstick_copies.h"

#include <string>

namespace bench {

namespace {

std::wstring Console(const Settings& s) {
    return s.bin + L"\\ZorvBridgeOnOff.com";
}

std::wstring EmptyConsole(const Settings& s) {
    return s.bin + L"\\empty_console.exe";
}

double ConsoleOn(const Settings& s, const ConfigFiles& files) {
    const double ms = RunConsoleToEnd(Console(s), L"on");
    if (file_compare::SameBytes(files.msConfig, files.customConfig) != file_replace::Comparison::Same)
        Fail("checking what the console's ON installed", 0);
    return ms;
}

double StartAndDurableCopies(const Settings& s, const ConfigFiles& files) {
    const double t = Now();
    RunConsoleToEnd(EmptyConsole(s), L"");
    if (!CopyThree(files, CopyDurably))
        Fail("the durable copy");
    return Now() - t;
}

} // namespace

Paired MeasureConsoleStatus(const Settings& s) {
    ResetWorkstationForOn(kSizes[0], true);
    Paired result;
    const int runs = s.warmUpPairs + s.startupPairs;
    for (int i = 0; i < runs; ++i) {
        Progress("\rconsole status %d/%d", i + 1, runs);
        const double a = RunConsoleToEnd(Console(s), L"status");
        const double b = RunConsoleToEnd(EmptyConsole(s), L"");
        if (i >= s.warmUpPairs)
            result.Add(a, b);
    }
    Progress("\n");
    return result;
}

Paired MeasureConsoleOn(const Settings& s, ULONGLONG size, const char* name) {
    const ConfigFiles files = config_paths::InstalledFiles();
    ResetWorkstationForOn(size, true);
    Paired result;
    for (int i = 0; i < s.pressRuns; ++i) {
        Progress("\rconsole on %s %d/%d", name, i + 1, s.pressRuns);
        double a = 0;
        double b = 0;
        for (int k = 0; k < 2; ++k) {
            ResetWorkstationForOn(size, false);
            if ((i + k) % 2 == 0)
                a = ConsoleOn(s, files);
            else
                b = StartAndDurableCopies(s, files);
        }
        result.Add(a, b);
    }
    Progress("\n");
    return result;
}

} // namespace bench
