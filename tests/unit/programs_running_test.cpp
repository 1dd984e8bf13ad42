// Which processes run from a program folder, decided from the process list as the system would
// give it. Wine lets every process read every other's image path, so the processes that Windows
// keeps from a user without rights (other users', the system's) are fed here; the real list is
// read by the end-to-end tests, with a stand-in for MicroStation.
#include "common/programs_running.h"

#include "test_support.h"

#include <gtest/gtest.h>

using programs_running::Process;
using programs_running::Running;

namespace {

constexpr wchar_t kFolder[] = L"C:\\Bentley\\Program\\MicroStation\\";
constexpr DWORD kDenied = ERROR_ACCESS_DENIED;

struct LookCase {
    const char* name;
    std::vector<Process> processes;
    Running running;
    std::vector<std::wstring> images;
    size_t unreadable;
};

} // namespace

TEST(ProgramsRunningTest, YesNoOrUnknownFromTheImagePathsItCouldRead) {
    const DWORD self = GetCurrentProcessId();
    const std::wstring ustation = L"C:\\Bentley\\Program\\MicroStation\\ustation.exe";
    // Each row: name, the processes as the system would list them (id, image path, error), then
    // what is found. Aligned by hand, one row a case.
    // clang-format off
    const LookCase cases[] = {
        {"nothing runs from the folder",
         {{10, L"C:\\Windows\\explorer.exe", 0}, {11, L"C:\\Elsewhere\\ustation.exe", 0}},
         Running::No, {}, 0},
        {"a program in the folder, written in other cases",
         {{10, L"C:\\Windows\\explorer.exe", 0}, {12, L"c:\\BENTLEY\\program\\microstation\\UStation.exe", 0}},
         Running::Yes, {L"c:\\BENTLEY\\program\\microstation\\UStation.exe"}, 0},
        {"two programs, one below the folder",
         {{12, ustation, 0}, {13, L"C:\\Bentley\\Program\\MicroStation\\mdlsys\\tool.exe", 0}},
         Running::Yes, {ustation, L"C:\\Bentley\\Program\\MicroStation\\mdlsys\\tool.exe"}, 0},
        {"a folder whose name only begins the same",
         {{14, L"C:\\Bentley\\Program\\MicroStationX\\ustation.exe", 0},
          {15, L"C:\\Bentley\\Program\\MicroStation.exe", 0}},
         Running::No, {}, 0},
        {"processes that could not be read, none found",
         {{10, L"C:\\Windows\\explorer.exe", 0}, {20, L"", kDenied}, {21, L"", ERROR_GEN_FAILURE}},
         Running::Unknown, {}, 2},
        {"found, beside processes that could not be read",
         {{20, L"", kDenied}, {12, ustation, 0}}, Running::Yes, {ustation}, 1},
        {"the idle and system processes, and this one, count as neither",
         {{0, L"", kDenied}, {4, L"", kDenied}, {self, ustation, 0}}, Running::No, {}, 0},
    };
    // clang-format on
    for (const LookCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FedProcesses fed(c.processes);
        for (const std::wstring folder : {kFolder, L"C:\\Bentley\\Program\\MicroStation"}) {
            const programs_running::Look look = programs_running::RunningFrom(folder);
            EXPECT_EQ(look.running, c.running);
            EXPECT_EQ(look.images, c.images);
            EXPECT_EQ(look.unreadable, c.unreadable);
        }
    }
}
