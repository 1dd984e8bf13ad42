#include "common/programs_running.h"

#include "common/scoped_win.h"

#include <psapi.h>

#include <utility>

namespace programs_running {

namespace {

// The pseudo-processes of the kernel, which have no program file.
constexpr DWORD kIdleProcessId = 0;
constexpr DWORD kSystemProcessId = 4;

// The ids of the running processes, in one call (kernel32's K32EnumProcesses, which psapi's
// EnumProcesses forwards to): where a snapshot of the process list would also be read back one
// entry per call. Empty when the system does not answer.
std::vector<DWORD> ProcessIds() {
    std::vector<DWORD> ids(256);
    for (;;) {
        DWORD bytes = 0;
        const DWORD room = static_cast<DWORD>(ids.size() * sizeof(DWORD));
        if (!K32EnumProcesses(ids.data(), room, &bytes))
            return {};
        if (bytes < room) {
            ids.resize(bytes / sizeof(DWORD));
            return ids;
        }
        ids.resize(ids.size() * 2); // filled to the end: there may be more
    }
}

std::vector<Process> SystemProcessList() {
    std::vector<Process> processes;
    // The longest path Windows has, so that no image path is cut.
    std::vector<wchar_t> image(32768);
    for (const DWORD id : ProcessIds()) {
        Process process;
        process.id = id;
        // PROCESS_QUERY_LIMITED_INFORMATION is all QueryFullProcessImageNameW needs, and what
        // Windows grants most widely; another user's process still refuses it to a user
        // without rights.
        const ScopedHandle<HandleTraits> handle(
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process.id));
        if (!handle) {
            process.error = GetLastError();
            // ERROR_INVALID_PARAMETER: the process has ended since the list was read.
            if (process.error != ERROR_INVALID_PARAMETER)
                processes.push_back(std::move(process));
            continue;
        }
        DWORD size = static_cast<DWORD>(image.size());
        if (QueryFullProcessImageNameW(handle.get(), 0, image.data(), &size))
            process.image.assign(image.data(), size);
        else
            process.error = GetLastError();
        processes.push_back(std::move(process));
    }
    return processes;
}

ProcessList g_list = SystemProcessList;

// True when path lies in folder, which ends with a backslash.
bool LiesIn(const std::wstring& path, const std::wstring& folder) {
    return path.size() > folder.size() &&
           CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                                static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

} // namespace

Look RunningFrom(const std::wstring& folder) {
    const std::wstring within = !folder.empty() && folder.back() == L'\\' ? folder : folder + L'\\';
    const DWORD self = GetCurrentProcessId();
    Look look;
    for (const Process& process : g_list()) {
        if (process.id == self || process.id == kIdleProcessId || process.id == kSystemProcessId)
            continue;
        if (process.error != 0)
            ++look.unreadable;
        else if (LiesIn(process.image, within))
            look.images.push_back(process.image);
    }
    look.running = !look.images.empty() ? Running::Yes : look.unreadable ? Running::Unknown : Running::No;
    return look;
}

ProcessList SetProcessList(ProcessList list) {
    return std::exchange(g_list, list ? list : SystemProcessList);
}

} // namespace programs_running
