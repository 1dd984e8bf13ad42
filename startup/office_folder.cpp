/*
 * Tests for the office folder and, only when it exists, sets the global path that the settings
 * accessors use.
 */
#include "startup/office_folder.h"

#include "common/file_facts.h"
#include "startup/settings_file.h"

#include <windows.h>

namespace Module1 {

bool FolderExists(const std::wstring& path) {
    return file_facts::IsFolder(path);
}

bool UseOfficeSettingsFile() {
    if (!FolderExists(kOfficeFolder))
        return false;
    // Gives C:\Zorv\Bridge\ZorvBridge.ini; neither the Bridge folder nor the file is checked for
    // here.
    SettingsFilePath = std::wstring(kSettingsFolder) + L"\\" + kSettingsFileName;
    return true;
}

} // namespace Module1
