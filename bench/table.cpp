#include "table.h"

#include "console_bench.h"
#include "report.h"
#include "scratch_files.h"

namespace bench {

namespace {

ULONGLONG FileBytes(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void MeasureSwitches(const Settings& s, TableResults& r) {
    for (int i = 0; i < kSizeCount; ++i)
        r.switches[i] = MeasureSwitch(kSizes[i], s.switchPairs[i], kSizeNames[i]);
    for (int i = 0; i < kSizeCount; ++i)
        r.presses[i] = MeasurePress(s, kSizes[i], kSizeNames[i]);
}

void MeasureConsole(const Settings& s, TableResults& r) {
    r.consoleStatus = MeasureConsoleStatus(s);
    for (int i = 0; i < kSizeCount; ++i)
        r.consoleOn[i] = MeasureConsoleOn(s, kSizes[i], kSizeNames[i]);
}

// Where the system does not answer for an ended process, the peak of a fresh harness process.
void MeasurePeaks(const Settings& s, TableResults& r) {
    for (const PressRuns& p : r.presses)
        r.peaksFromOutside = r.peaksFromOutside && p.AllPeaksRead();
    if (!r.peaksFromOutside)
        for (int i = 0; i < kSizeCount; ++i)
            r.inProcess[i] = MeasurePeakInProcess(kSizes[i], s.pressRuns, kSizeNames[i]);
}

} // namespace

int RunTable(const Settings& s) {
    TableResults results;
    results.warmUpPairs = s.warmUpPairs;
    results.startUp = MeasureStartUp(s);
    MeasureSwitches(s, results);
    MeasureConsole(s, results);
    MeasurePeaks(s, results);
    // The workstation is left as it was before the press runs.
    ResetWorkstationForOn(kSizes[0], true);
    results.exeBytes = FileBytes(s.bin + L"\\ZorvBridgeOnOff.exe");
    PrintTable(results);
    return 0;
}

} // namespace bench
