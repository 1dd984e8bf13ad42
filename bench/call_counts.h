#pragma once

#include <string>
#include <vector>

// How many times this program's own code calls each of the file-system functions it imports,
// and the time spent in them, from construction to destruction. Under Wine each of these calls
// is at least one round trip to the wine server, so a count says what a time on a shared machine
// cannot: the same number on every run. Calls a system function makes inside its DLL (CopyFileW's
// own opens, say) are not seen: the count is of the calls a program asks for. One at a time.
class CallCounts {
  public:
    CallCounts();
    ~CallCounts();
    CallCounts(const CallCounts&) = delete;
    CallCounts& operator=(const CallCounts&) = delete;

    struct Count {
        const char* function;
        long calls;
        double ms; // the time spent inside them
    };
    // Every counted function with the calls made so far, in a fixed order, zeros included.
    std::vector<Count> Calls() const;
};
