#pragma once

#include "campaign.h"

#include "window/switch_plans.h"

#include <string>
#include <vector>

// How a press ended, as far as the campaign's invariants care. An information box (a backup
// was kept, or OFF found the customization not active) ends a switch: Switched.
enum class PressEnd { Nothing, Switched, ErrorReported };

// Where the campaign's workstation lives. smallDisk, when set, is a folder on a small file
// system that cadFolder lies on, so the disk can be filled.
struct CampaignLayout {
    std::wstring cadFolder;
    std::wstring zorvConfigFolder;
    std::wstring settingsFolder;
    std::wstring backupFolder;
    std::wstring holding; // where files and folders wait while they are "missing"
    std::wstring smallDisk;
    size_t versionBytes = 0; // the size of every version of a configuration file (0: a few KB)
};

// Carries out presses: in this process, or through the real program's window.
class PressDriver {
  public:
    virtual ~PressDriver() = default;
    // The switch buttons ("ON", "OFF") the window offers at a start of the program.
    virtual std::vector<std::string> Offered() = 0;
    // Presses "ON", "OFF", "Exit" or "close box" and waits until the program has ended.
    virtual PressEnd Press(const std::string& button) = 0;
};

// A driver of the real program that can also end it in the middle of a press.
class KillDriver : public PressDriver {
  public:
    // Presses "ON" or "OFF" and ends the process (TerminateProcess) delayMs after the press,
    // unless it ended by itself before: true when it was ended. Returns once the process is
    // gone, so that the next start never meets it.
    virtual bool PressAndKill(const std::string& button, double delayMs) = 0;
    // Milliseconds from the last kill to the process's end.
    virtual double LastKillEndMs() const = 0;
    // Milliseconds from the last Press's click to the program's end.
    virtual double LastPressMs() const = 0;
    // What the program did when the last Offered() found no switch to offer.
    virtual std::string WhyNothingOffered() const = 0;
};

// The four files of a layout, with its backup folder.
config_paths::ConfigFiles FilesOf(const CampaignLayout& layout);

// One press of "ON" or "OFF" by the program's own press logic in this process, as the window
// makes it (the settings file is Module1::SettingsFilePath).
PressEnd PressInProcess(const config_paths::ConfigFiles& files, const std::string& button);

CampaignFigures RunCampaign(const CampaignLayout& layout, PressDriver& driver, std::uint32_t seed,
                            std::uint64_t steps);

// Walks the campaign's states; from each class of state met first, records ON and OFF call by
// call and checks every state a power cut can leave at any moment of them (both persistence
// models; only the NTFS model's violations count).
CampaignFigures RunCrashCampaign(const CampaignLayout& layout, PressDriver& driver, std::uint32_t seed,
                                 std::uint64_t steps);

// Presses ON or OFF through the real program and kills it at a random moment of the switch,
// kills times; the invariants are checked after every kill and every completed press.
CampaignFigures RunKillCampaign(const CampaignLayout& layout, KillDriver& driver, std::uint32_t seed,
                                std::uint64_t kills);

// The command line the campaign programs take: --steps N --seed S [--small-disk FOLDER]
// [--kills K] [--crashes N].
struct CampaignOptions {
    std::uint64_t steps = 0;
    std::uint64_t kills = 0;
    std::uint64_t crashes = 0; // steps of the crash explorer's walk
    std::uint32_t seed = 1;
    std::wstring smallDisk;
};
CampaignOptions ParseCampaignOptions(int argc, wchar_t** argv, std::uint64_t defaultSteps);

// Prints the figures with a closing line; the exit code is 0 only without violations.
int ReportCampaign(const std::string& title, const CampaignFigures& figures, double seconds);
