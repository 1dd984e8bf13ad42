/*
 * Checks the window's logic as plain functions, without creating a window: what the status text
 * enables, how labels and sizes are worked out, which files count and which text colour is
 * readable. Most tests pass literal values straight in and compare the result; the file test works
 * on real files in a temporary folder. The colour tests build on each other in meaning, since the
 * contrast ratio explains the choices in the table after it. No state is shared between tests, so
 * they can run in any order.
 */
#include "window/main_window_logic.h"

#include "test_support.h"

#include <gtest/gtest.h>

using namespace form1;

TEST(StatusRulesTest, OnlyAnExactOnCountsAsSwitchedOn) {
    struct Case {
        const wchar_t* status;
        bool active;
    };
    // Case, a leading space and a trailing letter each turn the match into "off", as does an empty
    // status. Exactly one of the two buttons is enabled in each of these views.
    for (const Case& c : {Case{L"ON", true}, Case{L"OFF", false}, Case{L"on", false}, Case{L"", false},
                          Case{L" ON", false}, Case{L"ONX", false}}) {
        const StatusView view = StatusViewFor(c.status);
        SCOPED_TRACE(c.status);
        EXPECT_EQ(view.text, c.active ? kStatusActiveText : kStatusInactiveText);
        EXPECT_EQ(view.yesEnabled, !c.active);
        EXPECT_EQ(view.noEnabled, c.active);
    }
    // The one view here with both buttons enabled and no text, so either answer can be given.
    const StatusView first = FirstChoiceView();
    EXPECT_EQ(first.text, L"");
    EXPECT_TRUE(first.yesEnabled && first.noEnabled);
}

TEST(VersionLabelTest, MinorAndRevisionStandSideBySide) {
    // Nothing separates or pads the last two numbers: minor 10 and revision 3 read as 103.
    EXPECT_EQ(VersionLabel(1, 0, 0), L"Version 1.00");
    EXPECT_EQ(VersionLabel(2, 10, 3), L"Version 2.103");
}

TEST(CentringTest, HalvesTheRoomLeftOnEachSide) {
    struct Case {
        int screenW, screenH, windowW, windowH, left, top;
    };
    // Half of screen minus window: (1280 - 432) / 2 = 424 and (1024 - 494) / 2 = 265. With odd
    // room, 849 / 2 gives 424. A window too large is not clamped to zero: (400 - 432) / 2 = -16.
    const Case cases[] = {
        {1280, 1024, 432, 494, 424, 265},
        {1281, 1025, 432, 494, 424, 265}, // odd room: the half rounds down
        {400, 300, 432, 494, -16, -97},   // larger than the screen: negative
    };
    for (const Case& c : cases) {
        const Origin origin = CentredOrigin(c.screenW, c.screenH, c.windowW, c.windowH);
        EXPECT_EQ(origin.left, c.left);
        EXPECT_EQ(origin.top, c.top);
    }
}

// A twip is 1/1440 inch, so 6390 * 96 / 1440 = 426. Font sizes come in hundredths of a point, at
// 72 points to the inch: 8.25 * 96 / 72 = 11. The result is negative because GDI reads a negative
// height as character height rather than cell height.
TEST(ScalingTest, TwipsAndPointsFollowTheDpi) {
    EXPECT_EQ(TwipsToPixels(6390, 96), 426);
    EXPECT_EQ(TwipsToPixels(6390, 144), 639);
    EXPECT_EQ(FontHeightForDpi(825, 96), -11);
    EXPECT_EQ(FontHeightForDpi(975, 96), -13);
    EXPECT_EQ(FontHeightForDpi(825, 192), -22);
}

TEST(OrdinaryFileTest, FoldersHiddenAndSystemFilesDoNotCount) {
    TempFolder folder;
    WriteBytes(folder / L"plain.ini", "x");
    WriteBytes(folder / L"hidden.ini", "x");
    WriteBytes(folder / L"system.ini", "x");
    WriteBytes(folder / L"readonly.ini", "x");
    // Attributes are set only after all files are written, since a read-only file could not be
    // opened for writing.
    SetFileAttributesW((folder / L"hidden.ini").c_str(), FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesW((folder / L"system.ini").c_str(), FILE_ATTRIBUTE_SYSTEM);
    SetFileAttributesW((folder / L"readonly.ini").c_str(), FILE_ATTRIBUTE_READONLY);

    EXPECT_TRUE(IsOrdinaryFile(folder / L"plain.ini"));
    EXPECT_TRUE(IsOrdinaryFile(folder / L"readonly.ini"));
    EXPECT_FALSE(IsOrdinaryFile(folder / L"hidden.ini"));
    EXPECT_FALSE(IsOrdinaryFile(folder / L"system.ini"));
    EXPECT_FALSE(IsOrdinaryFile(folder.path()));
    // A true result therefore also tells the caller that the file exists.
    EXPECT_FALSE(IsOrdinaryFile(folder / L"missing.ini"));
}

TEST(ContrastTest, FollowsWcag2RelativeLuminance) {
    EXPECT_DOUBLE_EQ(ContrastRatio(RGB(0, 0, 0), RGB(255, 255, 255)), 21.0);
    EXPECT_DOUBLE_EQ(ContrastRatio(RGB(255, 255, 255), RGB(0, 0, 0)), 21.0);
    EXPECT_DOUBLE_EQ(ContrastRatio(RGB(90, 20, 200), RGB(90, 20, 200)), 1.0);
    // Red has a relative luminance of 0.2126, and the ratio adds 0.05 to both sides: 1.05 / 0.2626
    // = 3.998 against white, 0.2626 / 0.05 = 5.252 against black.
    EXPECT_NEAR(ContrastRatio(RGB(255, 0, 0), RGB(255, 255, 255)), 3.998, 0.001);
    EXPECT_NEAR(ContrastRatio(RGB(255, 0, 0), RGB(0, 0, 0)), 5.252, 0.001);
    EXPECT_NEAR(ContrastRatio(RGB(118, 118, 118), RGB(255, 255, 255)), 4.54, 0.01); // the lightest AA grey
}

// One limit for both colours cannot satisfy this table. Black gives way on the dark grey at about
// 2.6:1, while red stays on the classic grey at about 2.2:1 and gives way on mid grey at about
// 1.01:1.
TEST(ContrastTest, AFixedColourGivesWayToTheSystemsTextWhereItWouldBeHardToRead) {
    constexpr COLORREF black = RGB(0, 0, 0);
    constexpr COLORREF red = RGB(255, 0, 0);
    constexpr COLORREF white = RGB(255, 255, 255);
    constexpr COLORREF systemText = RGB(1, 2, 3); // told apart from every designed colour
    struct Case {
        const char* name;
        COLORREF designed, background;
        // Overrides the ratio: black on white is 21:1, yet with this set the system's text colour
        // is expected.
        bool highContrast;
        COLORREF expected;
    };
    // Aligned by hand, one row a case, so that the columns read as a table.
    // clang-format off
    for (const Case& c : {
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
