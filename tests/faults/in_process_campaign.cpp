// The fault campaign at the fast depth: the program's own press logic (settings record and
// switch plans) run in this process on a workstation in a temporary folder.
//
// usage: in_process_campaign [--steps N] [--seed S] [--small-disk FOLDER]   (or ZORV_SMALL_DISK=FOLDER)
//        in_process_campaign --crashes N [--seed S]
// With --crashes, a walk of N steps through the campaign's states records ON and OFF from each
// new class of state call by call, and checks every state a power cut can leave in them.
// FOLDER is an empty folder on a small file system (a tmpfs of about 1 MB) that MicroStation's
// config folder is placed on, so that the disk can be filled; without it, "disk full" is not
// covered and the figures say so.
#include "campaign_model.h"
#include "support/throwaway_machine.h"

#include "startup/settings_file.h"
#include "window/main_window_view.h"

#include <windows.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class InProcessDriver : public PressDriver {
  public:
    explicit InProcessDriver(const config_paths::ConfigFiles& files) : files_(files) {}

    std::vector<std::string> Offered() override {
        const form1::StatusView view = form1::ReadOpeningView(Module1::SettingsFilePath, files_).status;
        std::vector<std::string> offered;
        if (view.yesEnabled)
            offered.push_back("ON");
        if (view.noEnabled)
            offered.push_back("OFF");
        return offered;
    }

    PressEnd Press(const std::string& button) override { return PressInProcess(files_, button); }

  private:
    config_paths::ConfigFiles files_;
};

void RemoveTree(const std::wstring& folder) {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ignored))
        SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(folder, ignored);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    throwaway_machine::RequireThrowawayMachine();
    CampaignOptions options = ParseCampaignOptions(argc, argv, 2000);
    // The test scripts name the small file system they mounted, if they could.
    wchar_t fromScript[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"ZORV_SMALL_DISK", fromScript, MAX_PATH);
    if (length > 0 && length < MAX_PATH && options.smallDisk.empty())
        options.smallDisk = fromScript;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring root = std::wstring(temp) + L"zorv-campaign-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring cad = (options.smallDisk.empty() ? root : options.smallDisk) + L"\\cad";
    const CampaignLayout layout{cad,
                                root + L"\\zorv\\Graphics\\config",
                                root + L"\\settings",
                                root + L"\\settings\\Backup",
                                root + L"\\holding",
                                options.smallDisk};
    // A campaign ended half way by the user leaves its folder; a later one can get the same
    // process id under a new wine server, and must not start on that one's backups.
    RemoveTree(root);
    RemoveTree(cad);
    Module1::SettingsFilePath = layout.settingsFolder + L"\\ZorvBridge.ini";
    InProcessDriver driver(FilesOf(layout));

    const ULONGLONG started = GetTickCount64();
    const bool crashes = options.crashes > 0;
    const CampaignFigures figures = crashes ? RunCrashCampaign(layout, driver, options.seed, options.crashes)
                                            : RunCampaign(layout, driver, options.seed, options.steps);
    RemoveTree(root);
    RemoveTree(cad);
    return ReportCampaign(std::string(crashes ? "Crash explorer" : "In-process fault campaign") + ", seed " +
                              std::to_string(options.seed),
                          figures, static_cast<double>(GetTickCount64() - started) / 1000.0);
}
