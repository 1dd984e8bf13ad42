/*
 * Starts the console program with its standard output and error sent to two files in the temp
 * folder, and hands back what it printed, its exit code, its run time and whether a window was
 * seen. RunConsole waits in steps of 10 ms, and between steps HasWindow looks through the
 * top-level windows for one owned by the process. The files are read only after the wait, then
 * deleted. The run counter has no lock, so calls must come one at a time.
 */
#include "console_run.h"

#include "remote_app.h"
#include "workstation.h"

namespace {

bool HasWindow(DWORD pid) {
    struct Search {
        DWORD pid;
        bool found;
    } search{pid, false};
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            s->found = s->found || owner == s->pid;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace

ConsoleRun RunConsole(const std::wstring& arguments) {
    // A name of its own for every run: under Wine a console program's helper (conhost) may hold
    // the files of the run before for a moment after that program has ended.
    static int runs = 0;
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring stem = std::wstring(temp) + L"zorv-console-" + std::to_wstring(GetCurrentProcessId()) +
                              L"-" + std::to_wstring(++runs);
    const std::wstring outPath = stem + L"-out.txt";
    const std::wstring errPath = stem + L"-err.txt";
    // The TRUE makes both file handles inheritable; without it the child could not write to them,
    // even though CreateProcessW is told to pass handles on.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, kShareAll, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileW(errPath.c_str(), GENERIC_WRITE, kShareAll, &inherit, CREATE_ALWAYS, 0, nullptr);

    std::wstring commandLine = L"\"" + FolderOfThisProgram() + L"\\" + kConsoleName + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    ConsoleRun run;
    const ULONGLONG start = GetTickCount64();
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                       nullptr, &startup, &process)) {
        // After 60 seconds the wait is given up, and the exit code then reads STILL_ACTIVE (259).
        while (WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT && GetTickCount64() - start < 60000)
            run.windowSeen = run.windowSeen || HasWindow(process.dwProcessId);
        run.ms = GetTickCount64() - start;
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        // No process was started, so this value stands where an exit code would.
        run.exitCode = 0xDEAD;
    }
    CloseHandle(out);
    CloseHandle(err);
    run.out = workstation::ReadFile(outPath);
    run.err = workstation::ReadFile(errPath);
    DeleteFileW(outPath.c_str());
    DeleteFileW(errPath.c_str());
    return run;
}
