// The fault campaign at the slow depth: the real ZorvBridgeOnOff.exe started for every step in
// the test Wine prefix, its window pressed from outside, on the workstation's own paths.
//
// usage: real_exe_campaign [--steps N] [--seed S] [--small-disk C:\Bentley\Program\MicroStation\config]
// With --small-disk, MicroStation's config folder is a small file system mounted by the script
// (make faults), so the disk can be filled under the real program.
#include "campaign_model.h"

#include "../e2e/remote_app.h"
#include "../e2e/workstation.h"

#include "window/main_window_ids.h"

#include <filesystem>
#include <memory>

namespace {

class RealExeDriver : public PressDriver {
  public:
    std::vector<std::string> Offered() override {
        app_ = std::make_unique<RemoteApp>();
        // A missing settings file asks for a first choice before the window shows.
        for (int i = 0; i < 2 && !main_; ++i) {
            main_ = app_->WaitForMainWindow(i == 0 ? 1500 : 15000);
            if (HWND box = main_ ? nullptr : app_->WaitForMessageBox(0))
                PressOk(box);
        }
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
            if (button == "close box")
                PostMessageW(main_, WM_SYSCOMMAND, SC_CLOSE, 0);
            else
                Click(GetDlgItem(main_, button == "ON"    ? IDC_FORM1_CMD_YES
                                        : button == "OFF" ? IDC_FORM1_CMD_NO
                                                          : IDC_FORM1_CMD_EXIT));
            if (button == "ON" || button == "OFF")
                end = PressEnd::Switched;
            // An error report is a message box before the program ends; a notice (content kept
            // before it was replaced, nothing to switch off) is not.
            const ULONGLONG deadline = GetTickCount64() + 15000;
            while (!app_->WaitForExit(20) && GetTickCount64() < deadline) {
                if (HWND box = app_->WaitForMessageBox(0)) {
                    const std::wstring text = ReadMessageBox(box).text;
                    PressOk(box);
                    if (text.find(L"Its previous content was kept in") == std::wstring::npos &&
                        text.find(L"Customization is not active:") == std::wstring::npos)
                        end = PressEnd::ErrorReported;
                }
            }
        }
        app_.reset();
        main_ = nullptr;
        return end;
    }

  private:
    std::unique_ptr<RemoteApp> app_;
    HWND main_ = nullptr;
};

constexpr wchar_t kCadConfig[] = L"C:\\Bentley\\Program\\MicroStation\\config";

// Empties the office folder and MicroStation's config folder. The config folder itself stays:
// under make faults it is the mount point of a small disk.
void ClearWorkstation() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(kCadConfig, ignored)) {
        SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        std::filesystem::remove_all(entry.path(), ignored);
    }
    for (auto& entry : std::filesystem::recursive_directory_iterator(workstation::kOfficeFolder, ignored))
        SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all(workstation::kOfficeFolder, ignored);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const CampaignOptions options = ParseCampaignOptions(argc, argv, 40);
    ClearWorkstation();
    workstation::MakeFolder(workstation::kOfficeFolder);
    const CampaignLayout layout{kCadConfig, L"C:\\Zorv\\Bridge\\Graphics\\config",
                                workstation::kSettingsFolder, L"C:\\Zorv\\holding", options.smallDisk};
    RealExeDriver driver;
    const ULONGLONG started = GetTickCount64();
    CampaignFigures figures = RunCampaign(layout, driver, options.seed, options.steps);
    if (options.smallDisk.empty())
        figures.notCovered["disk full"] =
            "MicroStation's config folder is not on a small disk (make faults puts it there)";
    ClearWorkstation();
    return ReportCampaign("Real-exe fault campaign, seed " + std::to_string(options.seed), figures,
                          (GetTickCount64() - started) / 1000.0);
}
