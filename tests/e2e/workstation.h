#pragma once

#include <string>

// The test Wine prefix's C: drive, laid out per case as a CAD workstation would be.
namespace workstation {

inline constexpr wchar_t kOfficeFolder[] = L"C:\\Zorv";
inline constexpr wchar_t kSettingsFolder[] = L"C:\\Zorv\\Bridge";
inline constexpr wchar_t kSettingsFile[] = L"C:\\Zorv\\Bridge\\ZorvBridge.ini";
inline constexpr wchar_t kCadFolder[] = L"C:\\Bentley";

// Removes every trace of the office and CAD folders.
void Reset();

void MakeFolder(const std::wstring& path);
void WriteFile(const std::wstring& path, const std::string& bytes);
std::string ReadFile(const std::wstring& path);
bool Exists(const std::wstring& path);

// Every file under C:\Zorv and C:\Bentley with its bytes, one "path=bytes" line each,
// to show that a run left the disk exactly as it found it.
std::string Snapshot();

// The four configuration files at their places, with invented contents, and the status record
// as the Windows profile functions read it.
namespace laid_out {

inline constexpr wchar_t kMsConfig[] = L"C:\\Bentley\\Program\\MicroStation\\config\\msconfig.cfg";
inline constexpr wchar_t kSavedStock[] = L"C:\\Bentley\\Program\\MicroStation\\config\\amsconfig.cfg";
inline constexpr wchar_t kCustomSavedStock[] = L"C:\\Zorv\\Bridge\\Graphics\\config\\amsconfig.cfg";
inline constexpr wchar_t kCustomConfig[] = L"C:\\Zorv\\Bridge\\Graphics\\config\\KVmsconfig.cfg";

inline constexpr char kStock[] = "# stand-in stock configuration\r\nDEMO = stock\r\n";
inline constexpr char kCustom[] = "# stand-in customization\r\nDEMO = zorv-bridge\r\n";
inline constexpr char kAbsent[] = "<absent>";
inline constexpr wchar_t kNoFile[] = L"<no settings file>";
inline constexpr wchar_t kNoRecord[] = L"<no record>";

// A file's bytes, or kAbsent.
std::string Content(const std::wstring& path);
// The status record as the Windows profile functions read it; kNoFile or kNoRecord.
std::wstring StatusRecord();
void WriteStatus(const char* status);
// Office folder, settings with a status (nullptr: none), and both configuration files.
void Standard(const char* status);
// The same, with the files as after a switch to the customization.
void SwitchedOn(const char* status);

} // namespace laid_out

} // namespace workstation
