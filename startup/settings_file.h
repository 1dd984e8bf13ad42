#pragma once

#include "startup/office_folder.h"

#include <cstdint>
#include <string>
#include <vector>

// The settings file: one Windows profile (INI) file, read and written only through the
// Windows profile functions, holding the status record.
namespace Module1 {

// The settings file lies in the customization's own folder.
inline constexpr const wchar_t* kSettingsFolder = kBridgeFolder;
inline constexpr wchar_t kSettingsFileName[] = L"ZorvBridge.ini";

// The status record and the two values the switch buttons write to it.
inline constexpr wchar_t kStatusSection[] = L"Configuration Status";
inline constexpr wchar_t kStatusKey[] = L"Status";
inline constexpr wchar_t kStatusOn[] = L"ON";
inline constexpr wchar_t kStatusOff[] = L"OFF";

// The profile functions cannot keep longer keys or values whole.
inline constexpr size_t kMaxKeyOrValueLength = 255;

// Full path of the settings file; empty until start-up sets it.
extern std::wstring SettingsFilePath;

// Result of the last WriteProfileValue made by a switch button; 0 until then.
extern std::int32_t LastWriteResult;

// Writes one value: non-zero when written, 0 when the system did not write it (the last
// error then says why), -1 (after telling the user) when the key or value is longer than
// kMaxKeyOrValueLength. A read-only settings file is not written; a brief hold on it by
// another program is waited out.
std::int32_t WriteProfileValue(const std::wstring& section, const std::wstring& key,
                               const std::wstring& value);

// Reads one value. A missing file, section or key, and a value of a single character,
// read as the empty string; values are cut to their first 254 characters.
std::wstring ReadProfileValue(const std::wstring& section, const std::wstring& key);

std::wstring LengthLimitMessage();

// The settings file as it was before a change, byte for byte, or its absence, so that the
// change can be undone exactly.
struct ProfileSnapshot {
    bool fileExisted = false;
    std::string bytes;
};

// Clears what a run ended while it replaced the settings file left beside it: the engine's
// temporary files, and the settings file moved aside, put back when the settings file is
// missing and removed when it holds the same bytes; one that holds others stays. The same for
// the other files of the program's named in besides, kept in the same folder. Only names of the
// engine's own are touched.
void ClearSettingsLeftovers(const std::vector<std::wstring>& besides = {});

// Reads the whole settings file (or finds that there is none), waiting out a brief hold on it.
// 0, or why it could not be read: then nothing may be written that the snapshot should undo.
unsigned long SnapshotSettingsFile(ProfileSnapshot& snapshot);

// Puts the settings file back as the snapshot found it, whole or not at all: its old bytes
// (written beside it, flushed, then put in its place), or no file. A brief hold is waited out;
// returns 0, or the error that kept the file as it is now.
unsigned long RestoreSettingsFile(const ProfileSnapshot& snapshot);

} // namespace Module1
