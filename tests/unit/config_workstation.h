#pragma once

#include "window/switch_plans.h"

#include "test_support.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>

// MicroStation's config folder, the customization's and the backup folder, in a temporary
// folder, with the stock file and the customization's file in place.
namespace config_workstation {

inline constexpr char kStock[] = "# stock configuration\nDEMO = stock\n";
inline constexpr char kCustom[] = "# customization\nDEMO = zorv-bridge\n";
inline constexpr char kAbsent[] = "<absent>";
inline constexpr char kFolder[] = "<folder>";

class Workstation {
  public:
    Workstation() {
        CreateDirectoryW(cad().c_str(), nullptr);
        CreateDirectoryW(custom().c_str(), nullptr);
        files = {cad() + L"\\msconfig.cfg", cad() + L"\\amsconfig.cfg", custom() + L"\\amsconfig.cfg",
                 custom() + L"\\KVmsconfig.cfg", root / L"backup"};
        WriteBytes(files.msConfig, kStock);
        WriteBytes(files.customConfig, kCustom);
    }

    std::wstring cad() const { return root / L"cad"; }
    std::wstring custom() const { return root / L"zorv"; }

    // The files as after a switch to the customization.
    void SwitchedOn() {
        WriteBytes(files.msConfig, kCustom);
        WriteBytes(files.savedStock, kStock);
        WriteBytes(files.customSavedStock, kStock);
    }

    std::string Content(const std::wstring& path) const {
        if (!Exists(path))
            return kAbsent;
        return GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY ? kFolder : ReadBytes(path);
    }

    // Every name in one folder: what a copy may leave behind shows up here.
    static std::set<std::wstring> Names(const std::wstring& folder) {
        std::set<std::wstring> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
            names.insert(entry.path().filename().wstring());
        return names;
    }

    // Every name in both configuration folders.
    std::set<std::wstring> Names() const {
        std::set<std::wstring> names = Names(cad());
        names.merge(Names(custom()));
        return names;
    }

    // The backups kept, by name, with their content.
    std::map<std::wstring, std::string> Backups() const {
        std::map<std::wstring, std::string> found;
        for (const std::wstring& name : Names(files.backupFolder))
            found[name] = ReadBytes(files.backupFolder + L"\\" + name);
        return found;
    }

    TempFolder root;
    config_paths::ConfigFiles files;
};

} // namespace config_workstation
