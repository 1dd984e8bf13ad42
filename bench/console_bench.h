#pragma once

#include "bench_settings.h"
#include "timing.h"

#include <windows.h>

// The console companion, run as a script runs it (processes.h, RunConsoleToEnd): "status"
// against a console program that ends at once, and "on" against the start of that program plus
// three durable copies of the same files.
namespace bench {

Paired MeasureConsoleStatus(const Settings& s);

// The two in turn, each on the workstation's files reset outside the timed part.
Paired MeasureConsoleOn(const Settings& s, ULONGLONG size, const char* name);

} // namespace bench
