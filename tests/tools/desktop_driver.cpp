// Drives the running program from outside for the demo: waits for its window, answers
// its message boxes and presses its buttons, printing what a person would have seen.
#include "../e2e/remote_app.h"

#include "window/main_window_ids.h"

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr ULONGLONG kTimeoutMs = 30000;

HWND VisibleTopLevel(const wchar_t* className) {
    HWND hwnd = FindWindowW(className, nullptr);
    return hwnd && IsWindowVisible(hwnd) ? hwnd : nullptr;
}

void Say(const std::wstring& line) {
    std::fwprintf(stdout, L"%ls\n", line.c_str());
    std::fflush(stdout);
}

// Prints and closes a message box if one is showing; true if there was one.
bool AnswerMessageBox() {
    HWND box = VisibleTopLevel(L"#32770");
    if (!box)
        return false;
    const MessageBoxView view = ReadMessageBox(box);
    Say(L"Message box \"" + view.caption + L"\": " + view.text);
    PressOk(box);
    Sleep(200);
    return true;
}

int WaitForWindow() {
    for (const ULONGLONG deadline = GetTickCount64() + kTimeoutMs; GetTickCount64() < deadline; Sleep(50)) {
        AnswerMessageBox();
        if (HWND main = VisibleTopLevel(FORM1_CLASS_NAME)) {
            Sleep(300); // let it finish painting
            RECT r{};
            GetWindowRect(main, &r);
            Say(L"Status line: \"" + RemoteText(GetDlgItem(main, IDC_FORM1_TXT_STATUS)) + L"\"");
            std::fwprintf(stdout, L"geometry=%ldx%ld+%ld+%ld\n", r.right - r.left, r.bottom - r.top, r.left,
                          r.top);
            std::fflush(stdout);
            return 0;
        }
    }
    Say(L"The window did not appear.");
    return 1;
}

// Clicks a button of the window; null when the window is not open.
HWND ClickButton(const wchar_t* name) {
    HWND main = VisibleTopLevel(FORM1_CLASS_NAME);
    if (!main) {
        Say(L"The window is not open.");
        return nullptr;
    }
    const int id = !wcscmp(name, L"ON")    ? IDC_FORM1_CMD_YES
                   : !wcscmp(name, L"OFF") ? IDC_FORM1_CMD_NO
                                           : IDC_FORM1_CMD_EXIT;
    Say(std::wstring(L"Pressing ") + name);
    Click(GetDlgItem(main, id));
    return main;
}

int WaitAndAnswerMessageBox() {
    for (const ULONGLONG deadline = GetTickCount64() + kTimeoutMs; GetTickCount64() < deadline; Sleep(50))
        if (AnswerMessageBox())
            return 0;
    Say(L"No message box appeared.");
    return 1;
}

// Presses a button and waits for the window to close, answering any message box on the way.
int Press(const wchar_t* name) {
    HWND main = ClickButton(name);
    if (!main)
        return 1;
    for (const ULONGLONG deadline = GetTickCount64() + kTimeoutMs; GetTickCount64() < deadline; Sleep(50)) {
        AnswerMessageBox();
        if (!IsWindow(main))
            return 0;
    }
    Say(L"The window did not close.");
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && !wcscmp(argv[1], L"wait-window"))
        return WaitForWindow();
    if (argc == 3 && !wcscmp(argv[1], L"press"))
        return Press(argv[2]);
    if (argc == 3 && !wcscmp(argv[1], L"click"))
        return ClickButton(argv[2]) ? 0 : 1;
    if (argc == 2 && !wcscmp(argv[1], L"answer"))
        return WaitAndAnswerMessageBox();
    Say(L"usage: desktop_driver wait-window | press ON|OFF|Exit | click ON|OFF|Exit | answer");
    return 2;
}
