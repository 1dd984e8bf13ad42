#pragma once

#include "common/app_info.h"
#include "window/config_paths.h"

#include <string>

// What the main window shows, decided without a window: the status line and the switch
// buttons for what the settings file says, the version label, the window's place on the
// screen, and how the design's twips and points become pixels.
namespace form1 {

inline constexpr wchar_t kStatusActiveText[] = L"The ZorvBridge workspace is currently active";
inline constexpr wchar_t kStatusInactiveText[] = L"The ZorvBridge workspace is not active";
inline constexpr wchar_t kChooseSettingFirstText[] = L"Please choose the setting first.";

struct StatusView {
    std::wstring text;
    bool yesEnabled;
    bool noEnabled;
};

// The status line and the switch buttons for a status record's value; only an exact
// "ON" counts as switched on.
StatusView StatusViewFor(const std::wstring& currentStatus);

// The view when there is no settings file yet: no status, both switches offered.
StatusView FirstChoiceView();

// Shown under the status line when the customization is on, but MicroStation's configuration
// file holds an earlier release of it: ON then takes the new one.
inline constexpr wchar_t kNewReleaseText[] =
    L"A newer release of the customization is waiting: press ON to take it.";

// What the window opens with, from what is on disk.
struct OpeningView {
    bool settingsFileFound; // false: the user is asked to choose first
    std::wstring currentStatus;
    StatusView status;
    bool newReleaseWaiting = false; // ON is offered too, with kNewReleaseText
};

// Tests that the settings file is there as an ordinary file, and reads the status record
// from it through the profile functions. With the record ON, looks whether MicroStation's file
// holds an earlier release of the customization than the files hold now.
OpeningView ReadOpeningView(const std::wstring& settingsFile, const config_paths::ConfigFiles& files);

// "Version " + major + "." + minor + revision, as in "Version 1.00" for 1.0.0.
std::wstring VersionLabel(const app::Version& version);

struct Origin {
    int left;
    int top;
};

// Top-left corner that centres a window of the given outer size on the screen. The
// halves are taken in single precision, as the design says, so an odd difference and a
// window larger than the screen (negative origin) come out the same way every time.
Origin CentredOrigin(int screenWidth, int screenHeight, int windowWidth, int windowHeight);

int TwipsToPixels(int twips, int dpi);

// Font height in pixels for LOGFONT (negative: character height) at a DPI.
int FontHeightForDpi(int hundredthsOfPoint, int dpi);

// True for a file that is neither a folder nor marked hidden or system.
bool IsOrdinaryFile(const std::wstring& path);

} // namespace form1
