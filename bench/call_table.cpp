#include "call_table.h"

#include "bench_settings.h"
#include "call_counts.h"
#include "scratch_files.h"
#include "startup/settings_file.h"
#include "timing.h"
#include "window/switch_press.h"
#include "yardstick_copies.h"

#include <cstdio>
#include <vector>

namespace bench {

namespace {

using Calls = std::vector<CallCounts::Count>;

// The four columns: a press ON, the durable copies of ON, a press OFF, the durable copy of OFF.
struct CallColumns {
    Calls on, durableOn, off, durableOff;
};

Calls CountPress(const wchar_t* setting, switch_plans::Plan plan, const ConfigFiles& files) {
    const CallCounts counting;
    if (!switch_press::Switched(
            switch_press::RecordAndSwitch(setting, plan, files, switch_press::FrontEnd::Console).outcome))
        Fail("a counted press", 0);
    return counting.Calls();
}

Calls CountDurable(bool on, const ConfigFiles& files) {
    const CallCounts counting;
    if (!(on ? CopyThree(files, CopyDurably) : CopyDurably(files.savedStock, files.msConfig)))
        Fail("a counted durable copy");
    return counting.Calls();
}

CallColumns CountColumns() {
    const std::wstring root = ScratchRoot();
    const ConfigFiles files = ScratchFiles(root);
    Module1::SettingsFilePath = root + L"\\ZorvBridge.ini";
    WriteText(Module1::SettingsFilePath, "[Configuration Status]\r\nStatus=OFF\r\n");
    SetUpForOn(files, kSizes[0]);
    CallColumns columns;
    columns.on = CountPress(Module1::kStatusOn, switch_plans::SwitchOn, files);
    columns.off = CountPress(Module1::kStatusOff, switch_plans::SwitchOff, files);
    ResetForOn(files, kSizes[0]);
    columns.durableOn = CountDurable(true, files);
    columns.durableOff = CountDurable(false, files);
    RemoveScratch(root);
    return columns;
}

void PrintRow(const char* function, const long (&calls)[4], double onMs, double durableMs) {
    printf("  %-28s %6ld %8ld %6ld %8ld %9.3f %9.3f\n", function, calls[0], calls[1], calls[2], calls[3],
           onMs, durableMs);
}

void PrintColumns(const CallColumns& c) {
    printf("  %-28s %6s %8s %6s %8s %9s %9s\n", "function", "ON", "durable", "OFF", "durable", "ON ms",
           "durable");
    long sums[4] = {};
    double ms[2] = {};
    for (size_t i = 0; i < c.on.size(); ++i) {
        const long row[4] = {c.on[i].calls, c.durableOn[i].calls, c.off[i].calls, c.durableOff[i].calls};
        for (int k = 0; k < 4; ++k)
            sums[k] += row[k];
        ms[0] += c.on[i].ms;
        ms[1] += c.durableOn[i].ms;
        if (row[0] || row[1] || row[2] || row[3])
            PrintRow(c.on[i].function, row, c.on[i].ms, c.durableOn[i].ms);
    }
    PrintRow("(all)", sums, ms[0], ms[1]);
}

} // namespace

int PrintCallCounts() {
    const CallColumns columns = CountColumns();
    printf("Calls of one press at 10 KB, by function (the program's own calls; a system function's "
           "inner calls\nare not seen), and the time spent in them in one ON (one run: a guide, not a "
           "figure). Durable:\nCopyFileW, open, FlushFileBuffers, MoveFileExW, FlushFileBuffers per copy.\n");
    PrintColumns(columns);
    return 0;
}

} // namespace bench
