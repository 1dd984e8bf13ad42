#include "report.h"

#include "goals.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace bench {

namespace {

using goals::kNoGoal;

std::string Text(const char* format, ...) {
    char text[128];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The goal column and the verdict after it.
void PrintGoal(const std::string& goal, bool met) {
    printf("%9s %s\n", goal.c_str(), met ? "met" : "MISSED");
}

// A figure with no goal: "-" in the goal column, and no verdict.
void PrintNoGoal() {
    printf("%9s\n", "-");
}

void PrintRatioGoal(double ratio, double goal) {
    if (goal == kNoGoal)
        PrintNoGoal();
    else
        PrintGoal(Text("<= %.2f", goal), ratio <= goal);
}

// One figure against its yardstick: runs, both medians (in ms, to `decimals` places), the ratio.
void PrintRatioRow(const std::string& figure, const Paired& runs, int decimals, double goal) {
    printf("%-40s %5zu %11.*f ms %11.*f ms %7.2f ", figure.c_str(), runs.Runs(), decimals,
           Median(runs.product), decimals, Median(runs.baseline), runs.Ratio());
    PrintRatioGoal(runs.Ratio(), goal);
}

Paired Pair(const std::vector<double>& product, const std::vector<double>& baseline) {
    Paired pair;
    pair.product = product;
    pair.baseline = baseline;
    return pair;
}

void PrintStartUpRows(const StartUpRuns& startUp) {
    PrintRatioRow("Start-up to idle window, vs 11 controls", startUp.controls, 1, goals::kStartUpVsControls);
    PrintRatioRow("Start-up, vs an empty window", startUp.empty, 1, kNoGoal);
    PrintRatioRow("Start-up, vs themed window, 3 buttons", startUp.themed, 1, kNoGoal);
}

void PrintPressRows(const PressRuns (&presses)[kSizeCount]) {
    for (int i = 0; i < kSizeCount; ++i)
        printf("%-40s %5zu %11.1f ms %14s %7s %9s\n",
               Text("Real exe, ON press to process end, %s", kSizeNames[i]).c_str(), presses[i].ms.size(),
               Median(presses[i].ms), "-", "-", "-");
}

void PrintConsoleRows(const TableResults& r) {
    PrintRatioRow(".com status, vs an empty console program", r.consoleStatus, 1,
                  goals::kConsoleStatusVsEmpty);
    for (int i = 0; i < kSizeCount; ++i)
        PrintRatioRow(Text(".com on, %s, vs start + 3 durable", kSizeNames[i]), r.consoleOn[i], 1,
                      goals::kConsoleOnVsStartAndDurable);
}

// The peak of one size, from the real exe where it was read from outside, else from the harness.
double PrintPeakRow(const TableResults& r, int i) {
    const PressRuns& press = r.presses[i];
    if (r.peaksFromOutside) {
        const double peak = Median(press.peakMb);
        printf("%-40s %5zu %11.2f MB\n", Text("Peak working set, real exe, %s", kSizeNames[i]).c_str(),
               press.peakMb.size(), peak);
        return peak;
    }
    std::vector<double> peak;
    std::vector<double> grew;
    for (const Peak& p : r.inProcess[i]) {
        peak.push_back(p.peak);
        grew.push_back(p.peak - p.before);
    }
    printf("%-40s %5zu %11.2f MB   (%.2f MB above the working set before it",
           Text("Peak working set, SwitchOn, %s", kSizeNames[i]).c_str(), peak.size(), Median(peak),
           Median(grew));
    if (!press.peakMb.empty())
        printf("; real exe %.2f MB in the %zu of %zu runs read in time", Median(press.peakMb),
               press.peakMb.size(), press.ms.size());
    printf(")\n");
    return Median(peak);
}

void PrintMemoryRows(const TableResults& r) {
    double peaks[kSizeCount];
    for (int i = 0; i < kSizeCount; ++i)
        peaks[i] = PrintPeakRow(r, i);
    const double spread =
        *std::max_element(peaks, peaks + kSizeCount) - *std::min_element(peaks, peaks + kSizeCount);
    printf("%-40s %5s %11.2f MB %14s %7s ", "Peak working set, 10 KB to 100 MB spread", "", spread, "", "");
    PrintGoal(Text("<= %g MB", goals::kPeakSpreadMb), spread <= goals::kPeakSpreadMb);
    printf("%-40s %5s %8llu bytes (%.1f KiB) %11s ", "Size of ZorvBridgeOnOff.exe (stripped)", "",
           static_cast<unsigned long long>(r.exeBytes), static_cast<double>(r.exeBytes) / 1024.0, "");
    PrintGoal(Text("<= %llu KiB", goals::kExeBytes / 1024), r.exeBytes <= goals::kExeBytes);
}

void PrintNotes(const TableResults& r) {
    printf(
        "\nms figures are medians; a ratio is the median of the per-pair ratios of interleaved runs "
        "(program, baseline, ...).\nA figure with a goal says met or MISSED; the others are figures alone. "
        "Start-up: %d unmeasured warm-up\nrounds first; each round starts the program, the eleven controls "
        "of "
        "its window made plainly (the same\nclasses, styles, texts, fonts and places and the same manifest), "
        "the empty window and the themed one\n(the program's manifest, three push buttons). Switch: SwitchOn "
        "in this process; the files are rewritten\nbefore every run, outside the timed part; each round runs "
        "SwitchOn and the three yardsticks, starting\nwith another of the four each time. A durable copy is "
        "CopyFileW to a temporary file of a fixed name\nbeside the destination, FlushFileBuffers, "
        "MoveFileExW(REPLACE_EXISTING | WRITE_THROUGH), and\nFlushFileBuffers again through the same handle: "
        "a rename is on disk only once its file is flushed\nafter it (WRITE_THROUGH is documented for a move "
        "made as a copy and a delete, and Wine ignores it).\n\"Flushed once\" leaves out that second "
        "flush. The three copies are made one after another,\nas SwitchOn makes its own. Wine's "
        "FlushFileBuffers is a real fsync. The machine is shared: other\nbuilds and tests running meanwhile "
        "widen the spread.\n",
        r.warmUpPairs);
    if (!r.peaksFromOutside)
        printf("Peak working set: under Wine, GetProcessMemoryInfo on the real exe's handle after it ended "
               "mostly reads all zeros\n(Wine reads it from the Unix process, often gone by then), so the "
               "figure is the peak of a fresh harness\nprocess making one SwitchOn on the same files.\n");
    else
        printf("Peak working set: GetProcessMemoryInfo on the real exe's process handle, read after it "
               "ended.\n");
}

} // namespace

void PrintSwitchRows(const SwitchRuns (&switches)[kSizeCount]) {
    for (int i = 0; i < kSizeCount; ++i) {
        const SwitchRuns& runs = switches[i];
        PrintRatioRow(Text("Switch ON, %s, vs 3 durable copies", kSizeNames[i]),
                      Pair(runs.product, runs.durable), 2, goals::kSwitchOnVsDurable[i]);
        PrintRatioRow(Text("Switch ON, %s, vs 3 flushed once", kSizeNames[i]),
                      Pair(runs.product, runs.flushedBefore), 2, kNoGoal);
        PrintRatioRow(Text("Switch ON, %s, vs 3 bare CopyFileW", kSizeNames[i]),
                      Pair(runs.product, runs.bare), 2, kNoGoal);
    }
}

void PrintTable(const TableResults& r) {
    printf("%-40s %5s %14s %14s %7s %9s %s\n", "figure", "runs", "ZorvBridgeOnOff", "baseline", "ratio",
           "goal", "");
    PrintStartUpRows(r.startUp);
    PrintSwitchRows(r.switches);
    PrintPressRows(r.presses);
    PrintConsoleRows(r);
    PrintMemoryRows(r);
    PrintNotes(r);
}

} // namespace bench
