#pragma once

#include <string>

// What both front ends do first: tell whether the workstation is set up for the customization
// at all, and point the settings accessors at the office's settings file.
namespace Module1 {

// The office folder that marks a workstation as set up for the customization.
inline constexpr wchar_t kOfficeFolder[] = L"C:\\Zorv\\";

// The customization's own folder in it: the settings file, the customization's configuration
// files (Graphics\config) and the kept backups (Backup) are all below it.
inline constexpr wchar_t kBridgeFolder[] = L"C:\\Zorv\\Bridge";

inline constexpr wchar_t kNoOfficeFolderText[] = L"You don't have the ZORV folder setup";
inline constexpr wchar_t kNoOfficeFolderCaption[] = L"Error Finding ZORV Folder";

// True when the path names an existing folder; false when nothing or a file is there.
bool FolderExists(const std::wstring& path);

// False, SettingsFilePath left as it is, when the workstation has no office folder; otherwise
// points SettingsFilePath at the office's settings file.
bool UseOfficeSettingsFile();

} // namespace Module1
