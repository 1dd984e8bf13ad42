/*
 * Picks between a label's designed colour and the system text colour by measuring contrast:
 * RelativeLuminance feeds ContrastRatio, which ReadableTextColour applies to the actual background
 * and to the classic grey.
 */
#include "window/readable_colour.h"

#include <algorithm>
#include <cmath>

namespace readable_colour {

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
    // Pure red reads about 2.2:1 on the classic grey, so 2.2 is needed instead of 4.5, and red
    // stays on white at about 4:1.
    const double needed = std::min(kReadableContrast, ContrastRatio(designed, kClassicButtonFace));
    return ContrastRatio(designed, background) >= needed ? designed : systemText;
}

} // namespace readable_colour
