#pragma once

#include <string>
#include <vector>

// The console front end: one verb run on this workstation, its exit code returned.
namespace console_verbs {

// Exit codes, as the usage text and the administrator's documentation list them.
inline constexpr int kDone = 0;          // done, or as expected
inline constexpr int kSwitchFailed = 1;  // the switch failed
inline constexpr int kUsageError = 2;    // the command line is not one of the usage's
inline constexpr int kBusy = 3;          // another switch is running on this computer
inline constexpr int kNotAsExpected = 4; // status --expect not met, or check found a failure
inline constexpr int kNotSetUp = 5;      // no office folder

// args without the program's own name. Prints to standard output and standard error only.
int Run(const std::vector<std::wstring>& args);

} // namespace console_verbs
