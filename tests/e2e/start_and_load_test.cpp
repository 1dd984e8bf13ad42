/*
 * Drives the program from outside, through its windows, and checks what it shows at start, which
 * control has the focus and how it ends. The disk is the shared state: Prepare must lay it out
 * before a RemoteApp is constructed, and it begins with a reset so that no test depends on an
 * earlier one. Tests then wait for a window or message box, read it and act on it. Where the
 * program must leave the disk alone, a snapshot taken before the start is compared with one taken
 * after the exit. The opening states run as a table through OpeningTest, the other scenarios as
 * tests of their own.
 */
#include "remote_app.h"
#include "workstation.h"

#include "window/main_window_ids.h"

#include "support/build_version.h"

#include <gtest/gtest.h>

namespace {

constexpr wchar_t kTitle[] = L"ZORV Bridge Microstation Customization ON-OFF";
constexpr wchar_t kActive[] = L"The ZorvBridge workspace is currently active";
constexpr wchar_t kInactive[] = L"The ZorvBridge workspace is not active";

// Filled by position, so the field order matters: {true, false, nullptr} is an office folder
// without settings. When both flags are set, officeFolderIsAFile wins in Prepare and no folder is
// made.
struct Workstation {
    bool officeFolder;
    bool officeFolderIsAFile;
    const char* settings; // nullptr: no settings file
};

// Must run before the program starts, since it clears the disk first. Files that a test adds
// itself have to be written after this call.
void Prepare(const Workstation& w) {
    workstation::Reset();
    if (w.officeFolderIsAFile)
        workstation::WriteFile(workstation::kOfficeFolder, "not a folder");
    else if (w.officeFolder)
        workstation::MakeFolder(workstation::kOfficeFolder);
    // Only a null pointer leaves the file out; an empty string would still write one.
    if (w.settings)
        workstation::WriteFile(workstation::kSettingsFile, w.settings);
}

HWND Item(HWND main, int id) {
    return GetDlgItem(main, id);
}

struct OpenCase {
    const char* name;
    Workstation workstation;
    bool firstChoiceWarning;
    const wchar_t* status;
    bool yesEnabled;
    bool noEnabled;
    int focusId;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// OpenCase. A failing row is then reported by its name instead of by its raw bytes.
void PrintTo(const OpenCase& c, std::ostream* out) {
    *out << c.name;
}

class OpeningTest : public ::testing::TestWithParam<OpenCase> {};

} // namespace

TEST(StartUpEndToEnd, WithoutTheOfficeFolderItSaysSoAndEndsWithoutAWindow) {
    // The second workstation has a plain file at the folder's path. A check that merely asks
    // whether the path exists would accept it, so both must give the same message.
    for (const Workstation w : {Workstation{false, false, nullptr}, Workstation{false, true, nullptr}}) {
        SCOPED_TRACE(w.officeFolderIsAFile ? "C:\\Zorv is a file" : "no C:\\Zorv");
        Prepare(w);
        const std::string before = workstation::Snapshot();
        RemoteApp app;
        HWND box = app.WaitForMessageBox();
        ASSERT_NE(box, nullptr);
        const MessageBoxView view = ReadMessageBox(box);
        EXPECT_EQ(view.caption, L"Error Finding ZORV Folder");
        EXPECT_EQ(view.text, L"You don't have the ZORV folder setup");
        EXPECT_TRUE(view.hasIcon);
        EXPECT_EQ(app.VisibleWindows().size(), 1u) << "the message box alone";

        PressOk(box);
        // Asserted, because the exit code and the closing snapshot mean something only once the
        // process has ended.
        ASSERT_TRUE(app.WaitForExit());
        EXPECT_EQ(app.ExitCode(), 0u);
        EXPECT_EQ(workstation::Snapshot(), before);
        EXPECT_FALSE(workstation::Exists(workstation::kSettingsFolder));
    }
}

TEST_P(OpeningTest, ShowsTheStatusAndOffersTheOtherSwitch) {
    const OpenCase& c = GetParam();
    Prepare(c.workstation);
    RemoteApp app;

    // The main window comes only after this box is dismissed, so the box has to be handled before
    // WaitForMainWindow.
    if (c.firstChoiceWarning) {
        HWND box = app.WaitForMessageBox();
        ASSERT_NE(box, nullptr);
        const MessageBoxView view = ReadMessageBox(box);
        EXPECT_EQ(view.caption, kTitle);
        EXPECT_EQ(view.text, L"Please choose the setting first.");
        EXPECT_TRUE(view.hasIcon);
        EXPECT_EQ(app.VisibleWindows().size(), 1u) << "the main window shows only after the warning";
        PressOk(box);
    }
    HWND main = app.WaitForMainWindow();
    ASSERT_NE(main, nullptr);
    // No further box may follow within 200 ms. For rows without the warning, this is also what
    // catches one that shows by mistake.
    EXPECT_EQ(app.WaitForMessageBox(200), nullptr);

    EXPECT_EQ(RemoteText(main), kTitle);
    EXPECT_EQ(RemoteText(Item(main, IDC_FORM1_LBL_TITLE)), kTitle);
    EXPECT_EQ(RemoteText(Item(main, IDC_FORM1_LBL_VERSION)), BuildsVersionLabel());
    EXPECT_EQ(RemoteText(Item(main, IDC_FORM1_TXT_STATUS)), c.status);
    // IsWindowEnabled returns a BOOL, where any nonzero value means true; comparing it with FALSE
    // gives a real bool to set against the expected one.
    EXPECT_EQ(IsWindowEnabled(Item(main, IDC_FORM1_CMD_YES)) != FALSE, c.yesEnabled);
    EXPECT_EQ(IsWindowEnabled(Item(main, IDC_FORM1_CMD_NO)) != FALSE, c.noEnabled);
    EXPECT_TRUE(IsWindowEnabled(Item(main, IDC_FORM1_CMD_EXIT)));
    EXPECT_EQ(app.FocusedControl(), Item(main, c.focusId));
}

// Each row: name, workstation (office folder, it is a file, settings), first-choice warning,
// status line, ON enabled, OFF enabled, the control with the focus.
// Aligned by hand, one row a case, so that the columns read as a table.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Workstations, OpeningTest,
    ::testing::Values(
        OpenCase{"StatusOn", {true, false, "[Configuration Status]\r\nStatus=ON\r\n"},
                 false, kActive, false, true, IDC_FORM1_CMD_NO},
        OpenCase{"StatusOff", {true, false, "[Configuration Status]\r\nStatus=OFF\r\n"},
                 false, kInactive, true, false, IDC_FORM1_CMD_YES},
        OpenCase{"StatusOnInLowerCase", {true, false, "[Configuration Status]\r\nStatus=on\r\n"},
                 false, kInactive, true, false, IDC_FORM1_CMD_YES},
        OpenCase{"NoStatusRecord", {true, false, "[Elsewhere]\r\nKey=ON\r\n"},
                 false, kInactive, true, false, IDC_FORM1_CMD_YES},
        OpenCase{"EmptyOfficeFolder", {true, false, nullptr},
                 true, L"", true, true, IDC_FORM1_CMD_YES}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(WindowEndToEnd, IsCentredWithTheDesignedGeometryAt96Dpi) {
    // A recorded status keeps the first-choice warning away, so the main window can be awaited
    // directly.
    Prepare({true, false, "[Configuration Status]\r\nStatus=OFF\r\n"});
    RemoteApp app;
    HWND main = app.WaitForMainWindow();
    ASSERT_NE(main, nullptr);

    RECT client{};
    GetClientRect(main, &client);
    // An inch is 1440 twips, so at 96 dpi a pixel is 15 twips: 6390 / 15 = 426 and 6975 / 15 =
    // 465. A client rectangle starts at 0,0, so right and bottom are the width and height.
    EXPECT_EQ(client.right, 426);  // 6390 twips
    EXPECT_EQ(client.bottom, 465); // 6975 twips

    RECT outer{};
    GetWindowRect(main, &outer);
    const int screenW = GetSystemMetrics(SM_CXSCREEN);
    const int screenH = GetSystemMetrics(SM_CYSCREEN);
    // The left edge should be half of the width left over: a 432 pixel window on a 1920 pixel
    // screen belongs at 744. One pixel either way allows for rounding in the integer division.
    EXPECT_LE(std::abs(outer.left - (screenW - (outer.right - outer.left)) / 2), 1);
    EXPECT_LE(std::abs(outer.top - (screenH - (outer.bottom - outer.top)) / 2), 1);

    struct Place {
        int id;
        RECT rect;
    };
    // Written as left, top, left + width, top + height, because a RECT holds edges and not sizes.
    // The ON button thus spans 117 to 206 across and 352 to 393 down.
    const Place places[] = {
        {IDC_FORM1_CMD_YES, {117, 352, 117 + 89, 352 + 41}},
        {IDC_FORM1_CMD_NO, {221, 352, 221 + 89, 352 + 41}},
        {IDC_FORM1_CMD_EXIT, {169, 416, 169 + 89, 416 + 41}},
        {IDC_FORM1_TXT_STATUS, {5, 304, 5 + 417, 304 + 25}},
        {IDC_FORM1_IMG_LOGO, {137, 8, 137 + 152, 8 + 56}},
        {IDC_FORM1_LBL_DISCLAIMER_TEXT, {33, 168, 33 + 361, 168 + 79}},
        {IDC_FORM1_LBL_DESCRIPTION, {25, 264, 25 + 377, 264 + 33}},
        {IDC_FORM1_LBL_CONTACT, {33, 120, 33 + 361, 120 + 17}},
    };
    for (const Place& p : places) {
        const RECT r = RectInParent(Item(main, p.id));
        EXPECT_EQ(r.left, p.rect.left) << p.id;
        EXPECT_EQ(r.top, p.rect.top) << p.id;
        EXPECT_EQ(r.right, p.rect.right) << p.id;
        EXPECT_EQ(r.bottom, p.rect.bottom) << p.id;
    }
    // The title, grown to its text, stays centred in the window.
    const RECT title = RectInParent(Item(main, IDC_FORM1_LBL_TITLE));
    EXPECT_GT(title.left, 0);
    EXPECT_LT(title.right, client.right);
    // 213 is half of the 426 pixel client width. The title's own width is not fixed here, so only
    // its middle is compared.
    EXPECT_LE(std::abs((title.left + title.right) / 2 - 213), 1);
}

TEST(WindowEndToEnd, EnterAndEscAreNoButtonsButAltEIsExit) {
    Prepare({true, false, "[Configuration Status]\r\nStatus=OFF\r\n"});
    const std::string before = workstation::Snapshot();
    RemoteApp app;
    HWND main = app.WaitForMainWindow();
    ASSERT_NE(main, nullptr);
    // The window shows before it gives the focus to its first button. A key posted before then
    // goes to no window of the program's (PostMessage to a null window posts to the calling
    // thread), and Enter on a default button would go unnoticed.
    HWND on = Item(main, IDC_FORM1_CMD_YES);
    ASSERT_TRUE(app.WaitForInputIdle());
    // Polls for at most about two seconds (100 times 20 ms); the assertion after the loop reports
    // a focus that never arrived.
    for (int tries = 0; tries < 100 && app.FocusedControl() != on; ++tries)
        Sleep(20);
    ASSERT_EQ(app.FocusedControl(), on);

    for (WPARAM key : {VK_ESCAPE, VK_RETURN}) {
        ASSERT_TRUE(PostMessageW(on, WM_KEYDOWN, key, 1));
        // The low bits hold a repeat count of 1. Bits 30 and 31 say that the key was down before
        // and is now being released, as in a real key-up message.
        ASSERT_TRUE(PostMessageW(on, WM_KEYUP, key, 1 | (1u << 30) | (1u << 31)));
    }
    // Waits the full 700 ms when all goes well, which gives the keys time to act. The box check
    // that follows therefore needs no wait of its own. It matters because this workstation has no
    // MicroStation files: a press of ON would fail with a box that keeps the program running, and
    // the exit check alone would miss it.
    EXPECT_FALSE(app.WaitForExit(700)) << "Enter and Esc must not act";
    EXPECT_EQ(app.WaitForMessageBox(0), nullptr) << "Enter pressed the focused button";

    // Bit 29 marks Alt as held down, which makes the character a mnemonic and not typed text.
    PostMessageW(app.FocusedControl(), WM_SYSCHAR, L'e', 1u << 29);
    EXPECT_TRUE(app.WaitForExit());
    EXPECT_EQ(workstation::Snapshot(), before);
}

TEST(WindowEndToEnd, ExitButtonAndCloseBoxEndTheProgramAndChangeNothing) {
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Exit button");
        Prepare({true, false, "[Configuration Status]\r\nStatus=ON\r\n"});
        // The two configuration files differ in content, so a switch made on the way out would
        // show up in the snapshot.
        workstation::WriteFile(L"C:\\Bentley\\Program\\MicroStation\\config\\msconfig.cfg", "stock\n");
        workstation::WriteFile(L"C:\\Zorv\\Bridge\\Graphics\\config\\KVmsconfig.cfg", "custom\n");
        const std::string before = workstation::Snapshot();
        RemoteApp app;
        HWND main = app.WaitForMainWindow();
        ASSERT_NE(main, nullptr);
        // SC_CLOSE is the command that the close box itself sends, so this takes the window's own
        // closing path and not the button's.
        if (closeBox)
            PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
        else
            Click(Item(main, IDC_FORM1_CMD_EXIT));
        ASSERT_TRUE(app.WaitForExit());
        EXPECT_EQ(app.ExitCode(), 0u);
        EXPECT_EQ(workstation::Snapshot(), before);
    }
}
