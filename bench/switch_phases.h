#pragma once

// zorv_bench switch-phases (scripts/bench.sh --detail): where the time of an ON switch goes, the
// program's copy steps each timed on its own beside the durable copy's, at each size.
namespace bench {

int RunSwitchPhases();

} // namespace bench
