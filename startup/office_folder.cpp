#include "startup/office_folder.h"

#include "startup/settings_file.h"

#include <windows.h>

namespace Module1 {

bool FolderExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool UseOfficeSettingsFile() {
    if (!FolderExists(kOfficeFolder))
        return false;
    SettingsFilePath = std::wstring(kSettingsFolder) + L"\\" + kSettingsFileName;
    return true;
}

} // namespace Module1
