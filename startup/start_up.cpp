#include "startup/start_up.h"

#include "common/app_info.h"
#include "common/error_text.h"
#include "common/message_box.h"
#include "startup/settings_file.h"
#include "window/main_window.h"

namespace Module1 {

bool FolderExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::unique_ptr<Form1> StartUp(HINSTANCE instance, int& exitCode) {
    exitCode = 0;
    if (!FolderExists(kOfficeFolder)) {
        ShowMessage(nullptr, kNoOfficeFolderText, kNoOfficeFolderCaption, MB_OK | MB_ICONERROR);
        return nullptr;
    }
    SettingsFilePath = std::wstring(kSettingsFolder) + L"\\" + kSettingsFileName;
    DWORD error = 0;
    std::unique_ptr<Form1> form = Form1::Open(instance, error);
    if (!form) {
        ShowMessage(nullptr, DescribeFailure(kNoWindowText, error), app::kTitle, MB_OK | MB_ICONERROR);
        exitCode = kExitNoWindow;
    }
    return form;
}

} // namespace Module1
