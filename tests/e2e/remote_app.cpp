/*
 * Starts a program in its own process and lets a test find its windows, read them and press
 * buttons from outside. The constructor fills the process record that the waits, window search and
 * destructor rely on. Window waits poll the list of visible top-level windows by class name, while
 * exit waits block on the process handle. The free functions then work on the window handles found
 * this way, using messages that cross the process boundary.
 */
#include "remote_app.h"

#include "common/app_info.h"
#include "window/main_window_ids.h"

#include <algorithm>

namespace {

constexpr DWORD kPollMs = 20;

// The condition is tested before the clock, so a timeout of 0 still gives it one try, and it gets
// a last try after the final sleep.
template <typename Predicate> bool WaitUntil(DWORD timeoutMs, Predicate done) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        if (done())
            return true;
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(kPollMs);
    }
}

bool IsClass(HWND hwnd, const wchar_t* name) {
    wchar_t buffer[64] = {};
    GetClassNameW(hwnd, buffer, 64);
    return lstrcmpiW(buffer, name) == 0;
}

// EnumWindows goes from the top of the z-order down, so with several matches the topmost is
// returned.
HWND FindVisible(const RemoteApp& app, const wchar_t* className) {
    for (HWND hwnd : app.VisibleWindows())
        if (IsClass(hwnd, className))
            return hwnd;
    return nullptr;
}

} // namespace

std::wstring FolderOfThisProgram() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

RemoteApp::RemoteApp() : RemoteApp(FolderOfThisProgram() + L"\\" + app::kExeName) {}

RemoteApp::RemoteApp(const std::wstring& exePath) {
    // The quotes keep a path with spaces in one piece. CreateProcessW may write into the command
    // line, so it gets a modifiable string.
    std::wstring commandLine = L"\"" + exePath + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                   &process_);
}

RemoteApp::~RemoteApp() {
    // This must come first: without a process handle WaitForExit returns false, and IsRunning
    // would therefore report true.
    if (!process_.hProcess)
        return;
    if (IsRunning()) {
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, 5000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

std::vector<HWND> RemoteApp::VisibleWindows() const {
    struct Search {
        DWORD pid;
        std::vector<HWND> found;
    } search{process_.dwProcessId, {}};
    // The callback captures nothing, as a Win32 callback must, so the process id and the result
    // list travel through LPARAM.
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            if (pid == s->pid && IsWindowVisible(hwnd))
                s->found.push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND RemoteApp::WaitForMessageBox(DWORD timeoutMs) const {
    HWND box = nullptr;
    // #32770 is the window class of standard dialogs, so any visible dialog of the process
    // matches. The handle stays null on timeout.
    WaitUntil(timeoutMs, [&] { return (box = FindVisible(*this, L"#32770")) != nullptr; });
    return box;
}

HWND RemoteApp::WaitForMainWindow(DWORD timeoutMs) const {
    HWND main = nullptr;
    WaitUntil(timeoutMs, [&] { return (main = FindVisible(*this, FORM1_CLASS_NAME)) != nullptr; });
    return main;
}

bool RemoteApp::WaitForExit(DWORD timeoutMs) const {
    return process_.hProcess && WaitForSingleObject(process_.hProcess, timeoutMs) == WAIT_OBJECT_0;
}

bool RemoteApp::WaitForInputIdle(DWORD timeoutMs) const {
    // The leading :: calls the Win32 function; without it the name would find this method.
    return process_.hProcess && ::WaitForInputIdle(process_.hProcess, timeoutMs) == 0;
}

ULONGLONG RemoteApp::Terminate() {
    const ULONGLONG started = GetTickCount64();
    if (IsRunning()) {
        TerminateProcess(process_.hProcess, 1);
        // Wine can fault in a process it is ending (in GDI, with the process half torn down);
        // the process then waits several seconds for a debugger before it is gone, its window
        // still up. Windows ends a process in one step.
        WaitForSingleObject(process_.hProcess, 60000);
    }
    return GetTickCount64() - started;
}

// Gives STILL_ACTIVE (259) while the process runs, so wait for the exit first.
DWORD RemoteApp::ExitCode() const {
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
}

HWND RemoteApp::FocusedControl() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    GetGUIThreadInfo(process_.dwThreadId, &info);
    return info.hwndFocus;
}

std::wstring RemoteText(HWND hwnd) {
    wchar_t buffer[2048] = {};
    DWORD_PTR ignored = 0;
    // WM_GETTEXT is used because GetWindowTextW can't read a control's text in another process.
    // Text beyond 2047 characters is cut, and a hung window yields an empty string.
    SendMessageTimeoutW(hwnd, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 5000,
                        &ignored);
    return buffer;
}

MessageBoxView ReadMessageBox(HWND box) {
    MessageBoxView view;
    view.caption = RemoteText(box);
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsClass(child, L"Static") || !IsWindowVisible(child))
            continue;
        // SS_ICON is one value within the type bits, not a flag, so the style is masked before
        // comparing. The first visible static with text becomes the message.
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            view.hasIcon = true;
        else if (view.text.empty())
            view.text = RemoteText(child);
    }
    return view;
}

BoxIcon IconOfMessageBox(HWND box) {
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsClass(child, L"Static") || (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON)
            continue;
        DWORD_PTR icon = 0;
        if (!SendMessageTimeoutW(child, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 5000, &icon) || !icon)
            return BoxIcon::Unknown;
        // The system's icons are shared: on Windows every process gets the same handles.
        if (reinterpret_cast<HICON>(icon) == LoadIconW(nullptr, IDI_INFORMATION))
            return BoxIcon::Information;
        if (reinterpret_cast<HICON>(icon) == LoadIconW(nullptr, IDI_ERROR))
            return BoxIcon::Error;
        for (const wchar_t* other : {IDI_WARNING, IDI_QUESTION, IDI_APPLICATION})
            if (reinterpret_cast<HICON>(icon) == LoadIconW(nullptr, other))
                return BoxIcon::Other;
        return BoxIcon::Unknown;
    }
    // Reached only when the box has no icon control, so a box without an icon counts as Other, not
    // Unknown.
    return BoxIcon::Other;
}

void PressOk(HWND box) {
    // Posting returns before the box has closed, so callers wait for what follows.
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

// Posted, not sent: a click may open a modal message box in the program.
void Click(HWND button) {
    PostMessageW(button, BM_CLICK, 0, 0);
}

RECT RectInParent(HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    // The RECT is converted as two points from screen to parent coordinates: with the client
    // area's origin at (100, 200), a left top of (110, 220) becomes (10, 20).
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}
