#pragma once

#include "common/file_facts.h"

#include <windows.h>

#include <string>

// What the program does so that it behaves under Wine running as root as it does on Windows.
// Root ignores Unix permissions, so Wine as root writes, replaces and deletes files that
// Windows refuses to touch. Each allowance is here, and every write of the program asks it.
namespace wine_as_root {

// ERROR_ACCESS_DENIED for a file marked read-only, which Windows refuses to write or replace;
// 0 otherwise. On Windows this only answers early what the system would answer anyway.
inline DWORD ReadOnlyRefusal(const std::wstring& path) {
    return file_facts::HasAttribute(path, FILE_ATTRIBUTE_READONLY) ? ERROR_ACCESS_DENIED : 0;
}

} // namespace wine_as_root
