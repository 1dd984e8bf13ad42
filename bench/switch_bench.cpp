#include "switch_bench.h"

#include "scratch_files.h"
#include "timing.h"
#include "window/file_compare.h"
#include "window/switch_plans.h"
#include "yardstick_copies.h"

#include <iterator>

namespace bench {

namespace {

bool Switch(const ConfigFiles& files) {
    return switch_plans::SwitchOn(files).ok();
}
bool Durable(const ConfigFiles& files) {
    return CopyThree(files, CopyDurably);
}
bool FlushedBefore(const ConfigFiles& files) {
    return CopyThree(files, CopyFlushedBeforeRename);
}
bool Bare(const ConfigFiles& files) {
    return CopyThree(files, CopyBare);
}

// What each round times, and where its times go. A new yardstick is a row here.
struct Contender {
    bool (*run)(const ConfigFiles&);
    std::vector<double> SwitchRuns::*times;
    const char* what; // for the message when it fails
};
constexpr Contender kContenders[] = {
    {Switch, &SwitchRuns::product, "SwitchOn"},
    {Durable, &SwitchRuns::durable, "the durable copy"},
    {FlushedBefore, &SwitchRuns::flushedBefore, "the copy flushed before its rename"},
    {Bare, &SwitchRuns::bare, "CopyFileW"},
};
constexpr int kContenderCount = static_cast<int>(std::size(kContenders));

void TimeOne(const Contender& contender, const ConfigFiles& files, SwitchRuns& result) {
    const double t = Now();
    if (!contender.run(files))
        Fail(contender.what);
    (result.*contender.times).push_back(Now() - t);
}

// The first switch of a size is checked: msconfig.cfg holds the customization's bytes.
void CheckInstalled(const ConfigFiles& files) {
    if (file_compare::SameBytes(files.msConfig, files.customConfig) != file_replace::Comparison::Same)
        Fail("checking what SwitchOn installed", 0);
}

} // namespace

double SwitchRuns::DurableRatio() const {
    return PairedRatio(product, durable);
}
double SwitchRuns::FlushedBeforeRatio() const {
    return PairedRatio(product, flushedBefore);
}
double SwitchRuns::BareRatio() const {
    return PairedRatio(product, bare);
}

SwitchRuns MeasureSwitch(ULONGLONG size, int rounds, const char* name) {
    const std::wstring root = ScratchRoot();
    const ConfigFiles files = ScratchFiles(root);
    SetUpForOn(files, size);
    SwitchRuns result;
    for (int i = 0; i < rounds; ++i) {
        Progress("\rswitch %s %d/%d", name, i + 1, rounds);
        for (int k = 0; k < kContenderCount; ++k) {
            const int which = (i + k) % kContenderCount;
            ResetForOn(files, size);
            TimeOne(kContenders[which], files, result);
            if (i == 0 && which == 0)
                CheckInstalled(files);
        }
    }
    Progress("\n");
    RemoveScratch(root);
    return result;
}

} // namespace bench
