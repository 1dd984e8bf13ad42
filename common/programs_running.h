#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

// Which running processes were started from a program folder: a look at the process list and
// each process's image path, nothing more. It never starts, stops or talks to a process.
namespace programs_running {

// Yes: at least one process runs from the folder. Unknown: none that could be read does, but
// some could not be read, and any of those might. No: none does, and every process was read.
enum class Running { No, Yes, Unknown };

struct Look {
    Running running = Running::No;
    std::vector<std::wstring> images; // the image paths found in the folder, one per process
    size_t unreadable = 0;            // processes whose image path could not be read
};

// The processes whose image lies in folder or below it (case-insensitively, by whole folder
// names: "C:\A\" holds "C:\A\b.exe", not "C:\AB\b.exe"; an image path with a short 8.3 name in
// it, such as "C:\Bentley\Program\MICROS~1\ustation.exe", is made long first). This process
// does not count, nor the System Idle Process and the System process (ids 0 and 4), nor a
// process that runs no program file (Registry, Memory Compression, Secure System, vmmem).
Look RunningFrom(const std::wstring& folder);

// The system's answers that a look is made of, one function a question. Each process's image
// path is asked by its id first (NtQuerySystemInformation's SystemProcessIdInformation, which
// opens no process, so an ordinary user reads other users' processes too); where the system
// does not have that question, and for a process it does not answer, the process is opened and
// asked (OpenProcess, QueryFullProcessImageNameW). A test puts its own answers here: Wine has
// no SystemProcessIdInformation, no process without a program file, and lets every process
// open every other.
struct SystemAnswers {
    // The ids of the running processes.
    std::vector<DWORD> (*processIds)();
    // SystemProcessIdInformation for one process: its NTSTATUS, and when that is 0 the image
    // name as the kernel keeps it, in NT form ("\Device\HarddiskVolume3\Bentley\...").
    LONG (*imageById)(DWORD id, std::wstring& image);
    // The process opened and asked: 0 and its image path, or the error of the call that failed.
    DWORD (*imageOpened)(DWORD id, std::wstring& image);
    // Each drive letter ("C:") with the NT name of its device ("\Device\HarddiskVolume3").
    std::vector<std::pair<std::wstring, std::wstring>> (*driveDevices)();
};

// Puts a test's answers in place of the system's; nullptr puts the system's back. Returns the
// answers that were in place (nullptr for the system's).
const SystemAnswers* SetSystemAnswers(const SystemAnswers* answers);

// The system's own answers, for a test that changes only some of them.
const SystemAnswers& WindowsAnswers();

} // namespace programs_running
