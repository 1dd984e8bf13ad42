/*
 * Checks how a text colour is chosen against its background: first the contrast ratio itself, then
 * the choice between a designed colour and the system's text colour. The second test feeds fixed
 * colours through ReadableTextColour, so it needs no window and does not depend on the desktop's
 * own colours.
 */
#include "window/readable_colour.h"

#include <gtest/gtest.h>

using namespace readable_colour;

TEST(ContrastTest, FollowsWcag2RelativeLuminance) {
    EXPECT_DOUBLE_EQ(ContrastRatio(RGB(0, 0, 0), RGB(255, 255, 255)), 21.0);
    // Swapping the two colours must give the same ratio, as the lighter one is always the
    // numerator: (1.0 + 0.05) / (0 + 0.05) = 21.
    EXPECT_DOUBLE_EQ(ContrastRatio(RGB(255, 255, 255), RGB(0, 0, 0)), 21.0);
    EXPECT_DOUBLE_EQ(ContrastRatio(RGB(90, 20, 200), RGB(90, 20, 200)), 1.0);
    // Pure red has luminance 0.2126, so white on it gives 1.05 / 0.2626 = 3.998, and black 0.2626
    // / 0.05 = 5.252.
    EXPECT_NEAR(ContrastRatio(RGB(255, 0, 0), RGB(255, 255, 255)), 3.998, 0.001);
    EXPECT_NEAR(ContrastRatio(RGB(255, 0, 0), RGB(0, 0, 0)), 5.252, 0.001);
    EXPECT_NEAR(ContrastRatio(RGB(118, 118, 118), RGB(255, 255, 255)), 4.54, 0.01); // the lightest AA grey
}

TEST(ContrastTest, AFixedColourGivesWayToTheSystemsTextWhereItWouldBeHardToRead) {
    constexpr COLORREF black = RGB(0, 0, 0);
    constexpr COLORREF red = RGB(255, 0, 0);
    constexpr COLORREF white = RGB(255, 255, 255);
    constexpr COLORREF systemText = RGB(1, 2, 3); // told apart from every designed colour
    struct Case {
        const char* name;
        COLORREF designed, background;
        // When true, the system's text is expected whatever the ratio, even for black on white at
        // 21:1.
        bool highContrast;
        COLORREF expected;
    };
    // Aligned by hand, one row a case, so that the columns read as a table.
    // clang-format off
    for (const Case& c : {
             // No single cutoff fits these rows: red stays on the classic grey at about 2.2:1,
             // while black gives way on the dark grey at about 2.6:1.
             Case{"black on Wine's standard face",    black, RGB(212, 208, 200), false, black},
             Case{"black on Windows' standard face",  black, RGB(240, 240, 240), false, black},
             Case{"red on Wine's standard face",      red,   RGB(212, 208, 200), false, red},
             Case{"red on Windows' standard face",    red,   RGB(240, 240, 240), false, red},
             Case{"red on the classic grey face",     red,   RGB(192, 192, 192), false, red},
             Case{"black on a black face",            black, black,              false, systemText},
             Case{"black on a dark grey face",        black, RGB(80, 80, 80),    false, systemText},
             Case{"black just readable (4.5:1)",      black, RGB(118, 118, 118), false, black},
             Case{"red on a black face",              red,   black,              false, red},
             Case{"red on a mid grey face",           red,   RGB(128, 128, 128), false, systemText},
             Case{"red on a red face",                red,   red,                false, systemText},
             Case{"black on white, high contrast",    black, white,              true,  systemText},
             Case{"red on black, high contrast",      red,   black,              true,  systemText},
         }) {
        // clang-format on
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadableTextColour(c.designed, c.background, systemText, c.highContrast), c.expected);
    }
}
