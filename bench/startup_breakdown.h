#pragma once

#include <string>

// zorv_bench startup-phases <bin folder> (scripts/bench.sh --detail): where the start-up time
// goes: the launch to end of programs that end at once, bare, with the program's resources and
// with its DLLs; each of its DLLs loaded alone; and the program's start-up step by step
// (startup_phases.exe).
namespace bench {

int RunStartupPhases(const std::wstring& bin);

} // namespace bench
