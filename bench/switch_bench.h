#pragma once

#include <windows.h>

#include <vector>

// The ON switch in this process (switch_plans::SwitchOn) against its yardsticks on the same
// scratch files: three durable copies made one after another, as the switch makes its own, the
// same flushed before their renames only, and three bare CopyFileW calls. Each round runs the
// four in turn, starting with another of them each time, so that none always runs first (or
// always follows the same one); the files are reset before every run, outside the timed part.
namespace bench {

struct SwitchRuns {
    std::vector<double> product, durable, flushedBefore, bare;
    double DurableRatio() const;
    double FlushedBeforeRatio() const;
    double BareRatio() const;
};

SwitchRuns MeasureSwitch(ULONGLONG size, int rounds, const char* name);

} // namespace bench
