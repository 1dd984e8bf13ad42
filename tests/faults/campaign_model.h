#pragma once

#include "campaign.h"

#include <string>
#include <vector>

// How a press ended, as far as the campaign's invariants care.
enum class PressEnd { Nothing, Switched, ErrorReported };

// Where the campaign's workstation lives. smallDisk, when set, is a folder on a small file
// system that cadFolder lies on, so the disk can be filled.
struct CampaignLayout {
    std::wstring cadFolder;
    std::wstring zorvConfigFolder;
    std::wstring settingsFolder;
    std::wstring holding; // where files and folders wait while they are "missing"
    std::wstring smallDisk;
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

CampaignFigures RunCampaign(const CampaignLayout& layout, PressDriver& driver, std::uint32_t seed,
                            std::uint64_t steps);

// The command line both campaign programs take: --steps N --seed S [--small-disk FOLDER].
struct CampaignOptions {
    std::uint64_t steps = 0;
    std::uint32_t seed = 1;
    std::wstring smallDisk;
};
CampaignOptions ParseCampaignOptions(int argc, wchar_t** argv, std::uint64_t defaultSteps);

// Prints the figures with a closing line; the exit code is 0 only without violations.
int ReportCampaign(const std::string& title, const CampaignFigures& figures, double seconds);
