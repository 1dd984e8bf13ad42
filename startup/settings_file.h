#pragma once

#include <cstdint>
#include <string>

// The settings file: one Windows profile (INI) file, read and written only through the
// Windows profile functions, holding the status record.
namespace Module1 {

inline constexpr wchar_t kSettingsFolder[] = L"C:\\Zorv\\Bridge";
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

// One key's entry as the settings file held it, kept so that a change can be undone exactly.
struct ProfileSnapshot {
    bool fileExisted = false;
    bool keyExisted = false;
    std::string value; // in the file's ANSI code page, as stored
};

ProfileSnapshot SnapshotProfileValue(const std::wstring& section, const std::wstring& key);

// Puts the key back as the snapshot found it: its old value, no key at all, or (when the
// snapshot found no file) no settings file. A brief hold on the file is waited out; returns 0,
// or the error that kept the key as it is now.
unsigned long RestoreProfileValue(const std::wstring& section, const std::wstring& key,
                                  const ProfileSnapshot& snapshot);

} // namespace Module1
