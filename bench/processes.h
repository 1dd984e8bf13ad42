#pragma once

#include <windows.h>

#include <string>

// Processes the bench starts and the windows they show: started with the time just before,
// waited for, their window found and closed.
namespace bench {

struct Launched {
    PROCESS_INFORMATION pi{};
    double started = 0; // Now() just before CreateProcessW
};

// Starts exe with its arguments. Stops the bench when it cannot be started.
Launched Launch(const std::wstring& exe, const std::wstring& arguments = L"");
void Close(const Launched& run);

// Idle first (the process has reached its message loop), then its window of that class must
// be visible.
HWND WaitForIdleWindow(const Launched& run, const wchar_t* className);

// WM_CLOSE to the window, then the process's end.
void CloseAndWait(Launched& run, HWND hwnd);

// Waits up to two minutes for the process to end; else ends it and stops the bench with what.
void WaitForEnd(HANDLE process, const char* what);

// Launch to end of a program that ends at once.
double RunToEnd(const std::wstring& exe, const std::wstring& arguments = L"");

// A console program run as a script runs it: no window, output to nothing, timed from the start
// of its process to its end. Stops the bench unless it ends with 0.
double RunConsoleToEnd(const std::wstring& exe, const std::wstring& arguments);

} // namespace bench
