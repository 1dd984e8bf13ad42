#pragma once

// zorv_bench calls: the calls of one whole press at 10 KB by function (the switch lock, the
// link checks, the record, the plan, the event), ON and then OFF, on scratch files with a
// settings file of their own, beside the durable yardstick's for the same copies: three for ON,
// one for OFF. Counted through the import table (call_counts.h).
namespace bench {

int PrintCallCounts();

} // namespace bench
