#pragma once

#include <windows.h>

#include <string>

// What the main window decides without needing a window: which texts and button states
// it shows, where it goes on the screen, and how sizes in twips become pixels.
namespace form1 {

inline constexpr wchar_t kStatusActiveText[] = L"The ZorvBridge workspace is currently active";
inline constexpr wchar_t kStatusInactiveText[] = L"The ZorvBridge workspace is not active";
inline constexpr wchar_t kChooseSettingFirstText[] = L"Please choose the setting first.";
inline constexpr wchar_t kSwitchedOnText[] =
    L"The ZORV Bridge MicroStation Customization is currently active";
inline constexpr wchar_t kSwitchedOffText[] =
    L"The ZORV Bridge MicroStation Customization is currently not active";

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

// "Version " + major + "." + minor + revision, as in "Version 1.00" for 1.0.0.
std::wstring VersionLabel(int major, int minor, int revision);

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

// What the user is told when the chosen setting could not be saved (error 0: no reason known).
std::wstring SettingNotSavedMessage(const std::wstring& settingsFile, unsigned long error);

// WCAG 2 contrast ratio of two colours from their relative luminance: 1 for the same
// colour, 21 for black on white.
double ContrastRatio(COLORREF a, COLORREF b);

// The least contrast at which text counts as readable (WCAG 2, normal text).
inline constexpr double kReadableContrast = 4.5;

// The classic grey button face, the darkest standard background Windows has shipped.
inline constexpr COLORREF kClassicButtonFace = RGB(192, 192, 192);

// The colour a label with a fixed design colour is drawn in on the window's actual
// background. The design's colour stays while it reads at least 4.5:1 there, or at least
// as well as on the classic grey face, which keeps the red heading of the standard
// schemes; otherwise, and always in high contrast, the system's text colour is used.
COLORREF ReadableTextColour(COLORREF designed, COLORREF background, COLORREF systemText, bool highContrast);

// True for a file that is neither a folder nor marked hidden or system.
bool IsOrdinaryFile(const std::wstring& path);

} // namespace form1
