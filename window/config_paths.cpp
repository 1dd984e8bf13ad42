/*
 * Joins the fixed folders and file names into the full paths of one ConfigFiles; nothing is
 * checked on disk.
 */
#include "window/config_paths.h"

#include "startup/office_folder.h"

namespace config_paths {

namespace {

// Below MicroStation's folder (kMicroStationFolder).
constexpr wchar_t kCadConfigFolder[] = L"config\\";
// Below the customization's own folder (Module1::kBridgeFolder).
constexpr wchar_t kCustomConfigFolder[] = L"\\Graphics\\config\\";
constexpr wchar_t kBackupFolder[] = L"\\Backup";

} // namespace

ConfigFiles InstalledFiles() {
    const std::wstring bridge = Module1::kBridgeFolder;
    const std::wstring cad = std::wstring(kMicroStationFolder) + kCadConfigFolder;
    // Filled by position: the order must follow the fields of ConfigFiles, and as all are strings,
    // a swapped pair would still compile.
    return {cad + kMsConfigName,
            cad + kSavedStockName,
            bridge + kCustomConfigFolder + kSavedStockName,
            bridge + kCustomConfigFolder + kCustomConfigName,
            bridge + kBackupFolder,
            bridge + L"\\" + kCustomizationMemoryName};
}

} // namespace config_paths
