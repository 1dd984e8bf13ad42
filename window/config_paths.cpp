#include "window/config_paths.h"

#include "startup/office_folder.h"

namespace config_paths {

namespace {

constexpr wchar_t kCadConfigFolder[] = L"C:\\Bentley\\Program\\MicroStation\\config\\";
// Below the customization's own folder (Module1::kBridgeFolder).
constexpr wchar_t kCustomConfigFolder[] = L"\\Graphics\\config\\";
constexpr wchar_t kBackupFolder[] = L"\\Backup";

} // namespace

ConfigFiles InstalledFiles() {
    const std::wstring bridge = Module1::kBridgeFolder;
    return {std::wstring(kCadConfigFolder) + kMsConfigName, std::wstring(kCadConfigFolder) + kSavedStockName,
            bridge + kCustomConfigFolder + kSavedStockName, bridge + kCustomConfigFolder + kCustomConfigName,
            bridge + kBackupFolder};
}

} // namespace config_paths
