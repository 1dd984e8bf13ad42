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

} // namespace workstation
