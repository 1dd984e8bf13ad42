#pragma once

#include <string>

// The files a switch works on, what each is for, and where they are on a workstation: written
// here once, for the window and the console alike.
namespace config_paths {

// The file names that texts for a person name too.
inline constexpr wchar_t kMsConfigName[] = L"msconfig.cfg";
inline constexpr wchar_t kSavedStockName[] = L"amsconfig.cfg";
inline constexpr wchar_t kCustomConfigName[] = L"KVmsconfig.cfg";
// Beside the settings file: what the program has put in place as the customization.
inline constexpr wchar_t kCustomizationMemoryName[] = L"Customizations.sha256";

// Where MicroStation is installed: its configuration folder is in it, and a program run from it
// is MicroStation running.
inline constexpr wchar_t kMicroStationFolder[] = L"C:\\Bentley\\Program\\MicroStation\\";

// The four files a switch works on.
struct ConfigFiles {
    std::wstring msConfig;         // MicroStation's configuration file
    std::wstring savedStock;       // the stock file saved beside it
    std::wstring customSavedStock; // the customization's copy of the saved stock file
    std::wstring customConfig;     // the customization's configuration file
    std::wstring backupFolder;     // where content that a switch would otherwise lose is kept
    // What the switches have put in place as the customization (see customization_memory);
    // empty: nothing is remembered.
    std::wstring memoryFile = {};
};

// The workstation's own files, at their fixed places.
ConfigFiles InstalledFiles();

} // namespace config_paths
