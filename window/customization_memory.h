#pragma once

#include "window/config_paths.h"
#include "window/file_compare.h"

#include <windows.h>

#include <string>

// What the program has put in place as the customization: every content a switch put into
// MicroStation's configuration file from the customization's, remembered by its fingerprint in a
// file of its own (ConfigFiles::memoryFile), one line a content:
//   <SHA-256 in hexadecimal> <size> <the customization file's last write time then, hexadecimal>
//   <SHA-256 of its first 4096 bytes>
// The file is only ever replaced whole, through the copy engine, so that a power cut leaves it
// as it was or with the new line. A content remembered is an earlier release of the
// customization once the customization's file has changed, and never a stock file. A workstation
// switched only by a program that kept no memory has none, and every content counts as unknown.
namespace customization_memory {

using file_compare::Comparison;
using file_compare::UnreadFile;

// Same when the open file (named path) holds a content remembered in memoryFile; Unreadable,
// with unread saying why, when it could not be read to tell. Files of a size no remembered
// content has are not read. An empty memoryFile remembers nothing.
Comparison IsRemembered(const std::wstring& memoryFile, HANDLE file, const std::wstring& path,
                        UnreadFile* unread = nullptr);

// Remembers the content of the customization's file, open, before it is put in place: on disk
// in memoryFile when this returns 0; otherwise why it could not be remembered.
DWORD Remember(const std::wstring& memoryFile, HANDLE customFile);

// True when MicroStation's configuration file holds an earlier release of the customization: a
// remembered content that is not what the customization's file holds now. A file that cannot be
// read tells nothing: false.
bool EarlierReleaseInstalled(const config_paths::ConfigFiles& files);

} // namespace customization_memory
