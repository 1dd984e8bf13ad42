#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The real ZorvBridgeOnOff.exe in its own process, watched and driven from outside
// through Win32 alone, as another program on the same desktop would see it.
class RemoteApp {
  public:
    // Starts the program that was built beside this test program.
    RemoteApp();
    // Starts the program from another place.
    explicit RemoteApp(const std::wstring& exePath);
    // A program still running at the end of a test is ended, so no case leaks into the next.
    ~RemoteApp();
    RemoteApp(const RemoteApp&) = delete;
    RemoteApp& operator=(const RemoteApp&) = delete;

    // The program's visible message box, or null when none appears in time.
    HWND WaitForMessageBox(DWORD timeoutMs = 15000) const;
    // The program's main window once it is visible, or null.
    HWND WaitForMainWindow(DWORD timeoutMs = 15000) const;
    // True when the process ended in time.
    bool WaitForExit(DWORD timeoutMs = 15000) const;
    bool IsRunning() const { return !WaitForExit(0); }
    DWORD ExitCode() const;
    // True once the program waits for input with nothing left to do (WaitForInputIdle).
    bool WaitForInputIdle(DWORD timeoutMs = 15000) const;
    // Ends the process at once, as Task Manager or a log-off does, and waits for its end (up to
    // a minute): the milliseconds that took.
    ULONGLONG Terminate();
    DWORD ProcessId() const { return process_.dwProcessId; }

    // Visible top-level windows of the process right now.
    std::vector<HWND> VisibleWindows() const;
    // The control that has the keyboard focus in the program.
    HWND FocusedControl() const;

  private:
    PROCESS_INFORMATION process_{};
};

struct MessageBoxView {
    std::wstring caption;
    std::wstring text;
    bool hasIcon = false;
};

MessageBoxView ReadMessageBox(HWND box);

// Which of the system's icons a message box shows, read from its icon control across the
// process boundary; Unknown where that cannot be told (Wine: each process loads the system
// icons as handles of its own).
enum class BoxIcon { Information, Error, Other, Unknown };
BoxIcon IconOfMessageBox(HWND box);
void PressOk(HWND box);

// Texts and clicks across the process boundary.
std::wstring RemoteText(HWND hwnd);
void Click(HWND button);

// A control's place in its parent's client area, in pixels.
RECT RectInParent(HWND control);

std::wstring FolderOfThisProgram();
