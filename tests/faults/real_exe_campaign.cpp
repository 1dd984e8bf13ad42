// The fault campaign at the slow depth: the real ZorvBridgeOnOff.exe started for every step in
// the test Wine prefix, its window pressed from outside, on the workstation's own paths.
//
// usage: real_exe_campaign [--steps N] [--seed S] [--small-disk C:\Bentley\Program\MicroStation\config]
//        real_exe_campaign --kills K [--seed S]
// With --small-disk, MicroStation's config folder is a small file system mounted by the script
// (make faults), so the disk can be filled under the real program. With --kills, every press
// is ended by TerminateProcess at a random moment of the switch, on files of a few MB so that
// a kill can land inside a copy.
#include "campaign_model.h"
#include "support/throwaway_machine.h"

#include "../e2e/remote_app.h"
#include "../e2e/workstation.h"

#include "common/file_facts.h"
#include "common/text_encoding.h"
#include "startup/settings_file.h"
#include "window/main_window_ids.h"

#include <cmath>
#include <filesystem>
#include <memory>

namespace {

// Large enough that copying one takes a few milliseconds under Wine, with its flush to disk.
constexpr size_t kKillVersionBytes = size_t{3} * 1024 * 1024;

// Only the texts of the program's information boxes, for where the box's icon cannot be read
// (Wine): a backup was kept, a kept backup put back, or OFF found the customization not active.
bool ReadsAsInformation(const std::wstring& text) {
    return text.find(L" was kept in\n") != std::wstring::npos ||
           text.find(L"put back from the kept backup") != std::wstring::npos ||
           text.find(L"Customization is not active:") != std::wstring::npos;
}

// How the boxes were told apart: by their icon, or by their text where the icon could not be read.
std::uint64_t boxesByIcon = 0, boxesByText = 0;

bool IsInformationBox(HWND box) {
    const BoxIcon icon = IconOfMessageBox(box);
    if (icon == BoxIcon::Unknown) {
        ++boxesByText;
        return ReadsAsInformation(ReadMessageBox(box).text);
    }
    ++boxesByIcon;
    return icon == BoxIcon::Information;
}

class RealExeDriver : public KillDriver {
  public:
    std::vector<std::string> Offered() override {
        app_ = std::make_unique<RemoteApp>();
        const ULONGLONG started = GetTickCount64();
        std::wstring boxes;
        // A missing settings file asks for a first choice before the window shows.
        const ULONGLONG deadline = started + 15000;
        while (!main_ && GetTickCount64() < deadline && !app_->WaitForExit(5)) {
            main_ = app_->WaitForMainWindow(0);
            if (HWND box = main_ ? nullptr : app_->WaitForMessageBox(0)) {
                boxes += L" [" + ReadMessageBox(box).text + L"]";
                PressOk(box);
                Sleep(20);
            }
        }
        if (!main_) {
            const std::string after = std::to_string(GetTickCount64() - started) + " ms";
            nothingOffered_ = (app_->IsRunning() ? "no window after " + after
                                                 : "ended with exit code " +
                                                       std::to_string(app_->ExitCode()) + " after " + after) +
                              ", boxes:" + (boxes.empty() ? " none" : ToAnsi(boxes));
        }
        // A press then starts the switch at once: the delay of a kill counts from there.
        if (main_)
            app_->WaitForInputIdle(5000);
        std::vector<std::string> offered;
        if (main_ && IsWindowEnabled(GetDlgItem(main_, IDC_FORM1_CMD_YES)))
            offered.push_back("ON");
        if (main_ && IsWindowEnabled(GetDlgItem(main_, IDC_FORM1_CMD_NO)))
            offered.push_back("OFF");
        return offered;
    }

    PressEnd Press(const std::string& button) override {
        PressEnd end = PressEnd::Nothing;
        if (main_) {
            const ULONGLONG pressed = GetTickCount64();
            if (button == "close box")
                PostMessageW(main_, WM_SYSCOMMAND, SC_CLOSE, 0);
            else
                Click(GetDlgItem(main_, button == "ON"    ? IDC_FORM1_CMD_YES
                                        : button == "OFF" ? IDC_FORM1_CMD_NO
                                                          : IDC_FORM1_CMD_EXIT));
            if (button == "ON" || button == "OFF")
                end = PressEnd::Switched;
            // An error report is an error box before the program ends; an information box
            // (a backup kept, the customization found not active) ends a switch.
            const ULONGLONG deadline = pressed + 15000;
            while (!app_->WaitForExit(5) && GetTickCount64() < deadline) {
                if (HWND box = app_->WaitForMessageBox(0)) {
                    if (!IsInformationBox(box))
                        end = PressEnd::ErrorReported;
                    PressOk(box);
                    Sleep(20);
                }
            }
            lastPressMs_ = static_cast<double>(GetTickCount64() - pressed);
        }
        app_.reset();
        main_ = nullptr;
        return end;
    }

    bool PressAndKill(const std::string& button, double delayMs) override {
        bool killed = false;
        if (main_) {
            Click(GetDlgItem(main_, button == "ON" ? IDC_FORM1_CMD_YES : IDC_FORM1_CMD_NO));
            if (!app_->WaitForExit(static_cast<DWORD>(std::lround(delayMs)))) {
                lastKillEndMs_ = static_cast<double>(app_->Terminate());
                killed = true;
            }
        }
        app_.reset();
        main_ = nullptr;
        return killed;
    }

    double LastPressMs() const override { return lastPressMs_; }
    double LastKillEndMs() const override { return lastKillEndMs_; }
    std::string WhyNothingOffered() const override { return nothingOffered_; }

  private:
    std::unique_ptr<RemoteApp> app_;
    HWND main_ = nullptr;
    double lastPressMs_ = 0;
    double lastKillEndMs_ = 0;
    std::string nothingOffered_;
};

// MicroStation's config folder, where the test workstation lays out msconfig.cfg.
std::wstring CadConfigFolder() {
    return file_facts::FolderOf(workstation::laid_out::kMsConfig);
}

// Empties the office folder and MicroStation's config folder. The config folder itself stays:
// under make faults it is the mount point of a small disk.
void ClearWorkstation() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(CadConfigFolder(), ignored)) {
        SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        std::filesystem::remove_all(entry.path(), ignored);
    }
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(workstation::kOfficeFolder, ignored))
        SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all(workstation::kOfficeFolder, ignored);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    throwaway_machine::RequireThrowawayMachine();
    const CampaignOptions options = ParseCampaignOptions(argc, argv, 40);
    ClearWorkstation();
    workstation::MakeFolder(workstation::kOfficeFolder);
    CampaignLayout layout{CadConfigFolder(),
                          file_facts::FolderOf(workstation::laid_out::kCustomConfig),
                          workstation::kSettingsFolder,
                          L"C:\\Zorv\\Bridge\\Backup",
                          L"C:\\Zorv\\holding",
                          options.smallDisk};
    // The presses that check (g) run the program's own logic here, on the same files.
    Module1::SettingsFilePath = workstation::kSettingsFile;
    RealExeDriver driver;
    const ULONGLONG started = GetTickCount64();
    CampaignFigures figures;
    std::string title;
    if (options.kills) {
        layout.smallDisk.clear();
        layout.versionBytes = kKillVersionBytes;
        figures = RunKillCampaign(layout, driver, options.seed, options.kills);
        figures.notCovered.clear();
        title = "Kill campaign through the real exe, seed " + std::to_string(options.seed);
    } else {
        figures = RunCampaign(layout, driver, options.seed, options.steps);
        if (options.smallDisk.empty())
            figures.notCovered["disk full"] =
                "MicroStation's config folder is not on a small disk (make faults puts it there)";
        title = "Real-exe fault campaign, seed " + std::to_string(options.seed);
    }
    figures.boxesByIcon = boxesByIcon;
    figures.boxesByText = boxesByText;
    ClearWorkstation();
    return ReportCampaign(title, figures, static_cast<double>(GetTickCount64() - started) / 1000.0);
}
