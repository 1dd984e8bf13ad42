/*
 * Turns plain values into what a main window displays: status and switch states, version text,
 * position, pixel sizes, a save-failure message and label colours. The functions share no state
 * and need no order of calls; IsOrdinaryFile asks Windows about a path. ReadableTextColour rests
 * on ContrastRatio, which rests on RelativeLuminance.
 */
#include "window/main_window_logic.h"

#include "common/error_text.h"
#include "startup/settings_file.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

namespace form1 {

StatusView StatusViewFor(const std::wstring& currentStatus) {
    if (currentStatus == Module1::kStatusOn)
        return {kStatusActiveText, false, true};
    return {kStatusInactiveText, true, false};
}

StatusView FirstChoiceView() {
    return {L"", true, true};
}

std::wstring VersionLabel(int major, int minor, int revision) {
    return L"Version " + std::to_wstring(major) + L"." + std::to_wstring(minor) + std::to_wstring(revision);
}

Origin CentredOrigin(int screenWidth, int screenHeight, int windowWidth, int windowHeight) {
    const float top = static_cast<float>(screenHeight - windowHeight) / 2.0f;
    const float left = static_cast<float>(screenWidth - windowWidth) / 2.0f;
    // Floor rounds down where a plain cast would round towards zero: a 1001 pixel window on an 800
    // pixel screen gives -100.5, and so -101 rather than -100.
    return {static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top))};
}

int TwipsToPixels(int twips, int dpi) {
    return MulDiv(twips, dpi, 1440);
}

int FontHeightForDpi(int hundredthsOfPoint, int dpi) {
    // An inch has 72 points, so 7200 hundredths: 825 at 96 DPI gives 11, returned as -11.
    return -MulDiv(hundredthsOfPoint, dpi, 7200);
}

std::wstring SettingNotSavedMessage(const std::wstring& settingsFile, unsigned long error) {
    // The closing sentence is fixed, so call this only when the failed save left everything as it
    // was.
    const std::wstring attempted = L"The setting could not be saved in the settings file\n" + settingsFile;
    return DescribeFailure(attempted, error) + L"\n\nNothing was changed.";
}

bool IsOrdinaryFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    constexpr DWORD kNotOrdinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & kNotOrdinary);
}

namespace {

// Relative luminance of an sRGB colour, WCAG 2's formula.
double RelativeLuminance(COLORREF colour) {
    auto linear = [](BYTE channel) {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(GetRValue(colour)) + 0.7152 * linear(GetGValue(colour)) +
           0.0722 * linear(GetBValue(colour));
}

} // namespace

double ContrastRatio(COLORREF a, COLORREF b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

COLORREF ReadableTextColour(COLORREF designed, COLORREF background, COLORREF systemText, bool highContrast) {
    if (highContrast)
        return systemText;
    // The bar drops below kReadableContrast when the designed colour misses it even on the classic
    // face.
    const double needed = std::min(kReadableContrast, ContrastRatio(designed, kClassicButtonFace));
    return ContrastRatio(designed, background) >= needed ? designed : systemText;
}

} // namespace form1
