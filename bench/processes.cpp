#include "processes.h"

#include "timing.h"

#include <cstdio>

namespace bench {

namespace {

std::wstring CommandLine(const std::wstring& exe, const std::wstring& arguments) {
    return L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
}

bool CreateOnce(std::wstring commandLine, DWORD flags, BOOL inherit, STARTUPINFOW& startup,
                PROCESS_INFORMATION& pi) {
    return CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, inherit, flags, nullptr, nullptr,
                          &startup, &pi) != FALSE;
}

// CreateProcessW, tried once more when Wine answers ERROR_INTERNAL_ERROR (1359): its answer when
// the new process ended before it had finished starting, without an exit code, as a first start
// in a prefix Wine was still setting up was seen to (docs/testing.md, Benchmark). Said on
// standard error. started: Now() just before the call that made the process.
void Create(const std::wstring& commandLine, DWORD flags, BOOL inherit, STARTUPINFOW& startup,
            PROCESS_INFORMATION& pi, double& started) {
    started = Now();
    if (CreateOnce(commandLine, flags, inherit, startup, pi))
        return;
    const DWORD error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR)
        Fail("CreateProcessW", error);
    fprintf(stderr, "\nbench: CreateProcessW failed (error 1359, the new process ended while it started); "
                    "starting it once more\n");
    Sleep(1000);
    started = Now();
    if (!CreateOnce(commandLine, flags, inherit, startup, pi))
        Fail("CreateProcessW, once more,");
}

HWND FindVisibleWindow(DWORD pid, const wchar_t* className) {
    struct Search {
        DWORD pid;
        const wchar_t* className;
        HWND found;
    } search{pid, className, nullptr};
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            wchar_t name[64] = {};
            GetClassNameW(hwnd, name, 64);
            if (owner == s->pid && IsWindowVisible(hwnd) && lstrcmpW(name, s->className) == 0) {
                s->found = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace

void WaitForEnd(HANDLE process, const char* what) {
    if (WaitForSingleObject(process, 120000) != WAIT_OBJECT_0) {
        TerminateProcess(process, 1);
        Fail(what, 0);
    }
}

Launched Launch(const std::wstring& exe, const std::wstring& arguments) {
    Launched run;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    Create(CommandLine(exe, arguments), 0, FALSE, startup, run.pi, run.started);
    return run;
}

void Close(const Launched& run) {
    CloseHandle(run.pi.hThread);
    CloseHandle(run.pi.hProcess);
}

HWND WaitForIdleWindow(const Launched& run, const wchar_t* className) {
    if (WaitForInputIdle(run.pi.hProcess, 30000) != 0)
        Fail("WaitForInputIdle");
    const double deadline = Now() + 30000;
    for (;;) {
        if (HWND hwnd = FindVisibleWindow(run.pi.dwProcessId, className))
            return hwnd;
        if (Now() > deadline)
            Fail("waiting for the window", 0);
        Sleep(1);
    }
}

void CloseAndWait(Launched& run, HWND hwnd) {
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(run.pi.hProcess, 30000) != WAIT_OBJECT_0) {
        TerminateProcess(run.pi.hProcess, 1);
        Fail("waiting for the program to end after WM_CLOSE", 0);
    }
    Close(run);
}

double RunToEnd(const std::wstring& exe, const std::wstring& arguments) {
    Launched run = Launch(exe, arguments);
    WaitForSingleObject(run.pi.hProcess, INFINITE);
    const double elapsed = Now() - run.started;
    Close(run);
    return elapsed;
}

double RunConsoleToEnd(const std::wstring& exe, const std::wstring& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE nothing = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = nothing;
    startup.hStdError = nothing;
    Launched run;
    Create(CommandLine(exe, arguments), CREATE_NO_WINDOW, TRUE, startup, run.pi, run.started);
    WaitForEnd(run.pi.hProcess, "waiting for a console program to end");
    const double elapsed = Now() - run.started;
    DWORD code = 1;
    GetExitCodeProcess(run.pi.hProcess, &code);
    Close(run);
    CloseHandle(nothing);
    if (code != 0)
        Fail("a console program's exit code", code);
    return elapsed;
}

} // namespace bench
