#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Which running processes were started from a program folder: a look at the process list and
// each process's image path, nothing more. It never starts, stops or talks to a process.
namespace programs_running {

// One process of the list, with its image path, or why that could not be read.
struct Process {
    DWORD id = 0;
    std::wstring image; // the full path of the program it runs; empty when error is not 0
    DWORD error = 0;
};

// Yes: at least one process runs from the folder. Unknown: none that could be read does, but
// some could not be read, and any of those might. No: none does, and every process was read.
enum class Running { No, Yes, Unknown };

struct Look {
    Running running = Running::No;
    std::vector<std::wstring> images; // the image paths found in the folder, one per process
    size_t unreadable = 0;            // processes whose image path could not be read
};

// The processes whose image lies in folder or below it (case-insensitively, by whole folder
// names: "C:\A\" holds "C:\A\b.exe", not "C:\AB\b.exe"). This process does not count, nor the
// System Idle Process and the System process (ids 0 and 4), which run no program file.
Look RunningFrom(const std::wstring& folder);

// The running processes with their image paths. The system answers (the list of process ids,
// and each process opened with the least access that reads its image path) unless a test
// puts its own list here: Wine lets every process read every other's image path, so the
// processes a user may not look at, which Windows has, can only be fed. Returns the previous
// list; nullptr puts the system's back.
using ProcessList = std::vector<Process> (*)();
ProcessList SetProcessList(ProcessList list);

} // namespace programs_running
