#pragma once

#include <windows.h>

// The colours the window's labels are drawn in: the design's own where they read well on the
// user's colour scheme, the system's text colour where they would not.
namespace readable_colour {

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

} // namespace readable_colour
