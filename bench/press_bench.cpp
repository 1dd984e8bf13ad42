#include "press_bench.h"

#include "memory_peak.h"
#include "processes.h"
#include "scratch_files.h"
#include "timing.h"
#include "window/file_compare.h"
#include "window_classes.h"

namespace bench {

namespace {

HWND EnabledOnButton(HWND window) {
    HWND on = GetDlgItem(window, IDC_FORM1_CMD_YES);
    if (!on || !IsWindowEnabled(on))
        Fail("finding an enabled ON button", 0);
    return on;
}

// After ON: exit code 0, msconfig.cfg holds the customization, the stock file is saved.
void CheckAfterOn(DWORD code) {
    const ConfigFiles files = config_paths::InstalledFiles();
    if (code != 0 ||
        file_compare::SameBytes(files.msConfig, files.customConfig) != file_replace::Comparison::Same ||
        GetFileAttributesW(files.customSavedStock.c_str()) == INVALID_FILE_ATTRIBUTES)
        Fail("checking the workstation after ON", code);
}

void PressOnce(const std::wstring& product, PressRuns& result) {
    Launched run = Launch(product);
    HANDLE query = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, run.pi.dwProcessId);
    HWND on = EnabledOnButton(WaitForIdleWindow(run, kProductWindowClass));
    const double t = Now();
    PostMessageW(on, BM_CLICK, 0, 0);
    WaitForEnd(run.pi.hProcess, "waiting for the program to end after ON");
    result.ms.push_back(Now() - t);
    double peak = 0;
    if (PeakOfEnded(query, peak, result.peakError))
        result.peakMb.push_back(peak);
    if (query)
        CloseHandle(query);
    DWORD code = 1;
    GetExitCodeProcess(run.pi.hProcess, &code);
    Close(run);
    CheckAfterOn(code);
}

} // namespace

PressRuns MeasurePress(const Settings& s, ULONGLONG size, const char* name) {
    const std::wstring product = s.bin + L"\\ZorvBridgeOnOff.exe";
    PressRuns result;
    ResetWorkstationForOn(size, true);
    for (int i = 0; i < s.pressRuns; ++i) {
        Progress("\rpress ON %s %d/%d", name, i + 1, s.pressRuns);
        if (i > 0)
            ResetWorkstationForOn(size, false);
        PressOnce(product, result);
    }
    Progress("\n");
    return result;
}

} // namespace bench
