#pragma once

#include <windows.h>

#include <optional>
#include <string>

// One configuration file copied whole over another by the copy engine, and, when that fails,
// both files named and the words a person reads.
namespace named_copy {

struct CopyFailure {
    std::wstring source;
    std::wstring destination;
    DWORD error;
    // False when the failed copy could not leave the destination as it was (see
    // file_replace::Result); aside then names where its content is now, when it is anywhere.
    bool destinationWhole = true;
    std::wstring aside = {};
    // Why the copy could not be readied for another way after error (file_replace::Result), or 0.
    DWORD undoError = 0;
};

// Replaces the destination with an exact copy of the source, whole or not at all (see
// file_replace::CopyWhole; a copy written in place keeps the old bytes in keepFolder), and names
// both files when it fails.
std::optional<CopyFailure> CopyNamingFiles(const std::wstring& source, const std::wstring& destination,
                                           const std::wstring& keepFolder = {});

// What a person is told when a copy failed.
std::wstring DescribeCopyFailure(const CopyFailure& failure);

} // namespace named_copy
