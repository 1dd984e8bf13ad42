#pragma once

#include "window/config_paths.h"

#include <windows.h>

#include <string>

// The files the bench switches: invented configuration text of a given size, laid out as on a
// workstation in a scratch folder of the harness's own, or at the installed workstation's places
// in the bench's Wine prefix, and reset before every timed run.
namespace bench {

using config_paths::ConfigFiles;

// The durable yardstick's temporary file, beside each destination.
inline constexpr wchar_t kDurableTempName[] = L"zorv-bench-copy.tmp";

void WriteBytes(const std::wstring& path, const std::string& block, ULONGLONG size);
void WriteText(const std::wstring& path, const char* text);
void MakeFolders(const std::wstring& path);

// The state before an ON press: stock bytes in msconfig.cfg, no saved copies. The
// customization's file is written once per size (SetUpForOn) and left alone.
void ResetForOn(const ConfigFiles& files, ULONGLONG size);
void SetUpForOn(const ConfigFiles& files, ULONGLONG size);

// Four files laid out as on a workstation, two folders, under a scratch folder.
ConfigFiles ScratchFiles(const std::wstring& root);
std::wstring ScratchRoot();
void RemoveScratch(const std::wstring& root);

// The installed workstation the real programs open on: status OFF, the files reset for ON
// (the customization's file rewritten too when told).
void ResetWorkstationForOn(ULONGLONG size, bool rewriteCustom);

} // namespace bench
