#pragma once

#include "window/config_paths.h"
#include "window/file_compare.h"

#include <windows.h>

#include <string>

// What the program has put in place as the customization: every content a switch put into
// MicroStation's configuration file from the customization's, remembered by its fingerprint in a
// section of the settings file of its own. A content remembered is an earlier release of the
// customization once the customization's file has changed, and never a stock file. A workstation
// switched only by a program that kept no memory has none, and every content counts as unknown.
namespace customization_memory {

// The section; one key a content, its fingerprint, whose value is the size and last write time
// the customization's file had when the content was remembered ("1048576 01db5a2c3f4e5d60").
inline constexpr wchar_t kSection[] = L"Customizations Put In Place";

using file_compare::Comparison;
using file_compare::UnreadFile;

// Same when the open file (named path) holds a content the program remembers; Unreadable, with
// unread saying why, when it could not be read to tell. Files of a size no remembered content
// has are not read. Without a settings file (SettingsFilePath empty) nothing is remembered.
Comparison IsRemembered(HANDLE file, const std::wstring& path, UnreadFile* unread = nullptr);

// Remembers the content of the customization's file, open, before it is put in place: written
// to the settings file and flushed, so that it is on disk before MicroStation's file holds it.
// 0, or why it could not be remembered.
DWORD Remember(HANDLE customFile);

// True when MicroStation's configuration file holds an earlier release of the customization: a
// remembered content that is not what the customization's file holds now. A file that cannot be
// read tells nothing: false.
bool EarlierReleaseInstalled(const config_paths::ConfigFiles& files);

} // namespace customization_memory
