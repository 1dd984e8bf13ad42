#pragma once

#include "common/file_replace.h"

#include <windows.h>

#include <string>

// Whether two files hold the same bytes, for the plans, the backups and the clear-up of a killed
// run, which must know which file stopped a comparison to tell the user. The bytes are compared,
// never read for meaning.
namespace file_compare {

using file_replace::Comparison;

// A file that a comparison could not read, and the system's reason.
struct UnreadFile {
    std::wstring file;
    DWORD error = 0;
};

// Same when both files exist and hold the same bytes; Different when they differ or one is
// missing (files of different sizes are not opened); Unreadable when one could not be read, with
// unread (when given) saying which.
Comparison SameBytes(const std::wstring& a, const std::wstring& b, UnreadFile* unread = nullptr);

// A file already open, and the path that names it when it cannot be read.
struct OpenFile {
    HANDLE handle;
    const std::wstring& path;
};

// The same for two open files, each compared from its start: a caller that keeps a file open
// compares it with several others, or knows that what it compared is what it goes on to use.
Comparison SameBytesOpen(const OpenFile& a, const OpenFile& b, UnreadFile* unread = nullptr);

} // namespace file_compare
