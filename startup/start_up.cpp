#include "startup/start_up.h"

#include "common/app_info.h"
#include "common/error_text.h"
#include "common/message_box.h"
#include "common/scoped_win.h"
#include "startup/settings_file.h"
#include "window/config_switch.h"
#include "window/main_window.h"
#include "window/main_window_ids.h"

namespace Module1 {

namespace {

// Held for as long as the program runs, so that a second start can tell.
ScopedHandle<MutexTraits> g_instanceMark;

// An instance that has no window is starting or ending (or was just ended from outside):
// waited for this long before this one gives way to it.
constexpr DWORD kEndingInstanceWaitMs = 2000;

// False when another instance runs; its window, if it has one, comes to the front. The mark
// is owned by the instance that runs, so that it passes on as soon as that one has ended,
// however it ended.
bool IsOnlyInstance() {
    g_instanceMark.reset();
    g_instanceMark.reset(CreateMutexW(nullptr, TRUE, kInstanceMutexName));
    if (!g_instanceMark || GetLastError() != ERROR_ALREADY_EXISTS)
        return true;
    if (HWND other = FindWindowW(FORM1_CLASS_NAME, nullptr)) {
        if (IsIconic(other))
            ShowWindow(other, SW_RESTORE);
        SetForegroundWindow(other);
    } else {
        const DWORD waited = WaitForSingleObject(g_instanceMark.get(), kEndingInstanceWaitMs);
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
            return true;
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
    std::unique_ptr<Form1> form = Form1::Open(instance, config_switch::InstalledFiles(), error);
    if (!form) {
        ShowMessage(nullptr, DescribeFailure(kNoWindowText, error), app::kTitle, MB_OK | MB_ICONERROR);
        exitCode = kExitNoWindow;
    }
    return form;
}

} // namespace Module1
