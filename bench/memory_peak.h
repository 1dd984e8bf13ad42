#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The peak working set of an ON switch: read from outside on the real exe's process after it
// ended where the system answers that, or else measured in a fresh harness process that makes
// one SwitchOn on scratch files (zorv_bench peak <folder>).
namespace bench {

// The peak working set of an ended process, in MB, read through a handle opened while it ran;
// false when the system does not answer (error says why).
bool PeakOfEnded(HANDLE query, double& peakMb, DWORD& error);

// One switch's working set just before it and its peak after it, in MB.
struct Peak {
    double before = 0, peak = 0;
};

// zorv_bench peak <folder>: one SwitchOn on the scratch files there; writes its peak.
int RunPeakChild(const std::wstring& root);

// runs fresh harness processes, each making one SwitchOn at size.
std::vector<Peak> MeasurePeakInProcess(ULONGLONG size, int runs, const char* name);

} // namespace bench
