#include "startup/start_up.h"

#include "common/message_box.h"
#include "startup/settings_file.h"
#include "window/main_window.h"

namespace Module1 {

bool FolderExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::unique_ptr<Form1> StartUp(HINSTANCE instance) {
    if (!FolderExists(kOfficeFolder)) {
        ShowMessage(nullptr, kNoOfficeFolderText, kNoOfficeFolderCaption, MB_OK | MB_ICONERROR);
        return nullptr;
    }
    SettingsFilePath = std::wstring(kSettingsFolder) + L"\\" + kSettingsFileName;
    return Form1::Open(instance);
}

} // namespace Module1
