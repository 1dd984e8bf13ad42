#pragma once

#include "window/config_paths.h"

#include <string>

// The switch's yardsticks: the three copies of an ON switch (msconfig.cfg to the saved copy,
// that to the customization's saved copy, the customization's file to msconfig.cfg), each made
// one after another by the plain platform calls.
namespace bench {

using CopyFunction = bool (*)(const std::wstring& source, const std::wstring& destination);

// The three copies of an ON switch, each made by copy.
bool CopyThree(const config_paths::ConfigFiles& files, CopyFunction copy);

// The platform's floor for a whole-or-nothing copy that is on disk when it returns, as Windows
// documents it: CopyFileW into a temporary file beside the destination, that file flushed,
// renamed over the destination, and flushed again in its new place through the same handle.
bool CopyDurably(const std::wstring& source, const std::wstring& destination);

// The same without the flush after the rename (the bench's yardstick before the program
// flushed its renames), for comparison.
bool CopyFlushedBeforeRename(const std::wstring& source, const std::wstring& destination);

// CopyFileW alone.
bool CopyBare(const std::wstring& source, const std::wstring& destination);

// The durable copy's temporary file for a destination.
std::wstring DurableTempFor(const std::wstring& destination);

} // namespace bench
