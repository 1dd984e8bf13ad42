/*
 * Checks the window's rules that need no window: which status text and buttons a record gives, the
 * version label, centring, scaling to the DPI, and which files count as ordinary. Each function is
 * called directly with fixed input; only the file test touches the disk, in a temporary folder.
 */
#include "window/main_window_view.h"

#include "test_support.h"

#include <gtest/gtest.h>

using namespace form1;

// The comparison is exact, with no trimming and no folding of case. Exactly one button is enabled
// for any record; only the first choice, with no record yet, enables both.
TEST(StatusRulesTest, OnlyAnExactOnCountsAsSwitchedOn) {
    struct Case {
        const wchar_t* status;
        bool active;
    };
    for (const Case& c : {Case{L"ON", true}, Case{L"OFF", false}, Case{L"on", false}, Case{L"", false},
                          Case{L" ON", false}, Case{L"ONX", false}}) {
        const StatusView view = StatusViewFor(c.status);
        SCOPED_TRACE(c.status);
        EXPECT_EQ(view.text, c.active ? kStatusActiveText : kStatusInactiveText);
        EXPECT_EQ(view.yesEnabled, !c.active);
        EXPECT_EQ(view.noEnabled, c.active);
    }
    const StatusView first = FirstChoiceView();
    EXPECT_EQ(first.text, L"");
    EXPECT_TRUE(first.yesEnabled && first.noEnabled);
}

// No dot or padding separates the last two numbers: 2, 10 and 3 give 2.103.
TEST(VersionLabelTest, MinorAndRevisionStandSideBySide) {
    EXPECT_EQ(VersionLabel({1, 0, 0}), L"Version 1.00");
    EXPECT_EQ(VersionLabel({2, 10, 3}), L"Version 2.103");
}

TEST(CentringTest, HalvesTheRoomLeftOnEachSide) {
    struct Case {
        int screenW, screenH, windowW, windowH, left, top;
    };
    // Each origin is half of screen minus window: (1280 - 432) / 2 = 424 and (1024 - 494) / 2 =
    // 265.
    const Case cases[] = {
        {1280, 1024, 432, 494, 424, 265},
        {1281, 1025, 432, 494, 424, 265}, // odd room: the half rounds down
        {400, 300, 432, 494, -16, -97},   // larger than the screen: negative
        // Larger than the screen by an odd amount: -100.5 and -0.5 round down, to -101 and -1,
        // where halving in whole numbers would give -100 and 0.
        {800, 600, 1001, 601, -101, -1},
    };
    for (const Case& c : cases) {
        const Origin origin = CentredOrigin(c.screenW, c.screenH, c.windowW, c.windowH);
        EXPECT_EQ(origin.left, c.left) << c.screenW << " - " << c.windowW;
        EXPECT_EQ(origin.top, c.top) << c.screenH << " - " << c.windowH;
    }
}

// Twips are scaled by dpi / 1440, so 6390 * 96 / 1440 = 426. Font sizes come in hundredths of a
// point: 825 * 96 / 7200 = 11, made negative for a character height.
TEST(ScalingTest, TwipsAndPointsFollowTheDpi) {
    EXPECT_EQ(TwipsToPixels(6390, 96), 426);
    EXPECT_EQ(TwipsToPixels(6390, 144), 639);
    EXPECT_EQ(FontHeightForDpi(825, 96), -11);
    EXPECT_EQ(FontHeightForDpi(975, 96), -13);
    EXPECT_EQ(FontHeightForDpi(825, 192), -22);
}

// Read-only is the one attribute tried here that still counts; a missing file does not.
TEST(OrdinaryFileTest, FoldersHiddenAndSystemFilesDoNotCount) {
    TempFolder folder;
    WriteBytes(folder / L"plain.ini", "x");
    WriteBytes(folder / L"hidden.ini", "x");
    WriteBytes(folder / L"system.ini", "x");
    WriteBytes(folder / L"readonly.ini", "x");
    SetFileAttributesW((folder / L"hidden.ini").c_str(), FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesW((folder / L"system.ini").c_str(), FILE_ATTRIBUTE_SYSTEM);
    SetFileAttributesW((folder / L"readonly.ini").c_str(), FILE_ATTRIBUTE_READONLY);

    EXPECT_TRUE(IsOrdinaryFile(folder / L"plain.ini"));
    EXPECT_TRUE(IsOrdinaryFile(folder / L"readonly.ini"));
    EXPECT_FALSE(IsOrdinaryFile(folder / L"hidden.ini"));
    EXPECT_FALSE(IsOrdinaryFile(folder / L"system.ini"));
    EXPECT_FALSE(IsOrdinaryFile(folder.path()));
    EXPECT_FALSE(IsOrdinaryFile(folder / L"missing.ini"));
}
