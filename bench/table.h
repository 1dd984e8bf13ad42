#pragma once

#include "bench_settings.h"

// zorv_bench table: every measurement in turn, then the table (report.h).
namespace bench {

int RunTable(const Settings& s);

} // namespace bench
