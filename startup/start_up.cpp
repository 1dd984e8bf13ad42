#include "startup/start_up.h"

#include "common/app_info.h"
#include "common/error_text.h"
#include "common/message_box.h"
#include "common/scoped_win.h"
#include "startup/settings_file.h"
#include "window/switch_plans.h"
#include "window/main_window.h"
#include "window/main_window_ids.h"

namespace Module1 {

namespace {

// Held for as long as the program runs, so that a second start can tell.
ScopedHandle<HandleTraits> g_instanceMark;

// An instance that shows nothing yet is starting or ending (or was just ended from outside):
// waited for this long, for it to show something or to end, before this one gives way to it.
// Long enough for a loaded machine to finish ending one; an instance that ends sooner lets this
// one go on at once.
constexpr DWORD kEndingInstanceWaitMs = 5000;
constexpr DWORD kLookAgainMs = 50;

// What the other instance shows the user now: its window once it is visible, or else the box
// it shows before that (the "choose first" warning stands while the window is still hidden).
HWND ShownByOtherInstance() {
    HWND form = FindWindowW(FORM1_CLASS_NAME, nullptr);
    if (!form || IsWindowVisible(form))
        return form;
    struct Search {
        DWORD pid;
        HWND found;
    } search{0, nullptr};
    GetWindowThreadProcessId(form, &search.pid);
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            if (pid == s->pid && IsWindowVisible(hwnd)) {
                s->found = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// False when another instance runs; what it shows comes to the front. The mark is owned by
// the instance that runs, so that it passes on as soon as that one has ended, however it ended.
bool IsOnlyInstance() {
    g_instanceMark.reset();
    g_instanceMark.reset(CreateMutexW(nullptr, TRUE, kInstanceMutexName));
    if (!g_instanceMark || GetLastError() != ERROR_ALREADY_EXISTS)
        return true;
    const ULONGLONG deadline = GetTickCount64() + kEndingInstanceWaitMs;
    for (DWORD wait = 0;; wait = kLookAgainMs) {
        // The mark first: an instance that has ended, however it ended, holds it no more, and a
        // window of one that was just ended from outside may linger for a moment.
        const DWORD waited = WaitForSingleObject(g_instanceMark.get(), wait);
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
            return true;
        if (HWND shown = ShownByOtherInstance()) {
            if (IsIconic(shown))
                ShowWindow(shown, SW_RESTORE);
            SetForegroundWindow(shown);
            break;
        }
        if (GetTickCount64() >= deadline)
            break;
    }
    g_instanceMark.reset();
    return false;
}

} // namespace

std::unique_ptr<Form1> StartUp(HINSTANCE instance, int& exitCode) {
    exitCode = 0;
    if (!IsOnlyInstance())
        return nullptr;
    if (!UseOfficeSettingsFile()) {
        ShowMessage(nullptr, kNoOfficeFolderText, kNoOfficeFolderCaption, MB_OK | MB_ICONERROR);
        return nullptr;
    }
    DWORD error = 0;
    std::unique_ptr<Form1> form = Form1::Open(instance, config_paths::InstalledFiles(), error);
    if (!form) {
        ShowMessage(nullptr, DescribeFailure(kNoWindowText, error), app::kTitle, MB_OK | MB_ICONERROR);
        exitCode = kExitNoWindow;
    }
    return form;
}

} // namespace Module1
