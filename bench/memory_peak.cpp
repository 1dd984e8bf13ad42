#include "memory_peak.h"

#include "processes.h"
#include "scratch_files.h"
#include "timing.h"
#include "window/switch_plans.h"

#include <psapi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace bench {

namespace {

constexpr double kBytesPerMb = 1048576.0;

std::wstring PeakFile(const std::wstring& root) {
    return root + L"\\peak.txt";
}

Peak ReadPeakChild(const std::wstring& root) {
    std::ifstream in{std::filesystem::path(PeakFile(root))};
    int ok = 0;
    unsigned long long before = 0;
    unsigned long long peak = 0;
    if (!(in >> ok >> before >> peak) || !ok)
        Fail("the peak child", 0);
    return {static_cast<double>(before) / kBytesPerMb, static_cast<double>(peak) / kBytesPerMb};
}

} // namespace

bool PeakOfEnded(HANDLE query, double& peakMb, DWORD& error) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    // Wine answers for an ended process with success and all counters zero (it reads them from
    // the Unix process, which is gone): zero counts as no answer.
    if (query && GetProcessMemoryInfo(query, &counters, sizeof(counters)) &&
        counters.PeakWorkingSetSize > 0) {
        peakMb = static_cast<double>(counters.PeakWorkingSetSize) / kBytesPerMb;
        return true;
    }
    error = query ? GetLastError() : ERROR_INVALID_HANDLE;
    return false;
}

int RunPeakChild(const std::wstring& root) {
    const ConfigFiles files = ScratchFiles(root);
    PROCESS_MEMORY_COUNTERS before{};
    PROCESS_MEMORY_COUNTERS after{};
    before.cb = after.cb = sizeof(PROCESS_MEMORY_COUNTERS);
    GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof(before));
    const bool ok = switch_plans::SwitchOn(files).ok();
    GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof(after));
    char text[128];
    snprintf(text, sizeof text, "%d %llu %llu\n", ok ? 1 : 0,
             static_cast<unsigned long long>(before.WorkingSetSize),
             static_cast<unsigned long long>(after.PeakWorkingSetSize));
    WriteText(PeakFile(root), text);
    return ok ? 0 : 1;
}

std::vector<Peak> MeasurePeakInProcess(ULONGLONG size, int runs, const char* name) {
    const std::wstring root = ScratchRoot();
    const ConfigFiles files = ScratchFiles(root);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    SetUpForOn(files, size);
    std::vector<Peak> peaks;
    for (int i = 0; i < runs; ++i) {
        Progress("\rpeak of SwitchOn %s %d/%d", name, i + 1, runs);
        ResetForOn(files, size);
        Launched run = Launch(self, L"peak \"" + root + L"\"");
        WaitForSingleObject(run.pi.hProcess, INFINITE);
        Close(run);
        peaks.push_back(ReadPeakChild(root));
    }
    Progress("\n");
    RemoveScratch(root);
    return peaks;
}

} // namespace bench
