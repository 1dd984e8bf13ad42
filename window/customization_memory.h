#pragma once

#include "window/config_paths.h"
#include "window/file_compare.h"

#include <windows.h>

#include <string>
#include <vector>

// What the program has put in place as the customization: every content a switch put into
// MicroStation's configuration file from the customization's, remembered by its fingerprint in a
// file of its own (ConfigFiles::memoryFile), one line a content:
//   <SHA-256 in hexadecimal> <size> <the customization file's last write time then, hexadecimal>
//   <SHA-256 of its first 4096 bytes> <their 64-bit FNV-1a sum, hexadecimal>
// (a line written by a version that kept no sum ends before it, and is read all the same).
// The file is only ever replaced whole, through the copy engine, so that a power cut leaves it
// as it was or with the new line. A content remembered is an earlier release of the
// customization once the customization's file has changed, and never a stock file. A workstation
// switched only by a program that kept no memory has none, and every content counts as unknown.
namespace customization_memory {

using file_compare::Comparison;
using file_compare::UnreadFile;

struct Remembered;

// What memoryFile remembers, read once: a switch asks it about several files, and then adds to it.
class Memory {
  public:
    // Reads memoryFile. An empty name, or no file, remembers nothing; a file that cannot be read
    // is told by every question asked of it, so that a switch never takes it for nothing.
    explicit Memory(const std::wstring& memoryFile);
    ~Memory();
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    // Same when the open file (named path) holds a remembered content; Unreadable, with unread
    // saying why, when it could not be read to tell. Files of a size no remembered content has
    // are not read.
    Comparison Holds(HANDLE file, const std::wstring& path, UnreadFile* unread = nullptr) const;

    // Remembers the content of the customization's file, open, before it is put in place: on
    // disk when this returns 0; otherwise why it could not be remembered.
    DWORD Remember(HANDLE customFile);

  private:
    std::wstring memoryFile_;
    DWORD readError_ = 0;
    std::string bytes_;
    std::vector<Remembered> entries_;
};

// The same questions, for one answer: the memory is read for each.
Comparison IsRemembered(const std::wstring& memoryFile, HANDLE file, const std::wstring& path,
                        UnreadFile* unread = nullptr);

// True when MicroStation's configuration file holds an earlier release of the customization: a
// remembered content that is not what the customization's file holds now. A file that cannot be
// read tells nothing: false.
bool EarlierReleaseInstalled(const config_paths::ConfigFiles& files);

} // namespace customization_memory
