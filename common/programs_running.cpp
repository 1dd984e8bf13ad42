#include "common/programs_running.h"

#include "common/scoped_win.h"

#include <tlhelp32.h>

#include <utility>

namespace programs_running {

namespace {

// The pseudo-processes of the kernel, which have no program file.
constexpr DWORD kIdleProcessId = 0;
constexpr DWORD kSystemProcessId = 4;

std::vector<Process> SystemProcessList() {
    std::vector<Process> processes;
    const ScopedHandle<FileHandleTraits> snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return processes;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    // The longest path Windows has, so that no image path is cut.
    std::vector<wchar_t> image(32768);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        Process process;
        process.id = entry.th32ProcessID;
        // PROCESS_QUERY_LIMITED_INFORMATION is all QueryFullProcessImageNameW needs, and what
        // Windows grants most widely; another user's process still refuses it to a user
        // without rights.
        const ScopedHandle<HandleTraits> handle(
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process.id));
        if (!handle) {
            process.error = GetLastError();
            // ERROR_INVALID_PARAMETER: the process has ended since the snapshot.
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
