#pragma once

#include <windows.h>

#include <optional>
#include <string>

// Switching MicroStation between its stock configuration file and the customization's,
// by copying whole files. Contents are never read for meaning, only copied and compared.
namespace config_switch {

// The four files a switch works on.
struct ConfigFiles {
    std::wstring msConfig;         // MicroStation's configuration file
    std::wstring savedStock;       // the stock file saved beside it
    std::wstring customSavedStock; // the customization's copy of the saved stock file
    std::wstring customConfig;     // the customization's configuration file
};

// The workstation's own files, at their fixed places.
ConfigFiles InstalledFiles();

struct CopyFailure {
    std::wstring source;
    std::wstring destination;
    DWORD error;
    // False only when a failed write into the destination could not put its old bytes back.
    bool destinationWhole = true;
};

// Replaces the destination with an exact copy of the source, whole or not at all (see
// file_replace::CopyWhole), and names both files when it fails.
std::optional<CopyFailure> CopyWhole(const std::wstring& source, const std::wstring& destination);

// True when both files exist and hold the same bytes.
bool SameBytes(const std::wstring& a, const std::wstring& b);

// Saves the stock file (in MicroStation's folder and the customization's) and installs
// the customization's file. Stops at the first copy that fails and says which.
std::optional<CopyFailure> SwitchOn(const ConfigFiles& files);

// Puts the saved stock file back as MicroStation's configuration file.
std::optional<CopyFailure> SwitchOff(const ConfigFiles& files);

// What a person is told when a copy failed.
std::wstring DescribeCopyFailure(const CopyFailure& failure);

} // namespace config_switch
