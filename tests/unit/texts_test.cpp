// The words a person reads, written out in full: in the window and in every box the program
// shows. A lost word or a misspelling fails here, whichever constant or function it is in.
#include "startup/settings_file.h"
#include "window/switch_plans.h"
#include "window/main_window.h"
#include "window/switch_press.h"

#include "config_workstation.h"
#include "test_support.h"

#include <gtest/gtest.h>

using named_copy::CopyFailure;
using switch_press::Outcome;
using switch_press::PressResult;

namespace {

constexpr wchar_t kContact[] = L"For assistance, contact the ZORV Solution Center at (555) 555-0147";
constexpr wchar_t kSource[] = L"C:\\Zorv\\Bridge\\Graphics\\config\\KVmsconfig.cfg";
constexpr wchar_t kDestination[] = L"C:\\Bentley\\Program\\MicroStation\\config\\msconfig.cfg";
constexpr wchar_t kIni[] = L"C:\\Zorv\\Bridge\\ZorvBridge.ini";

std::wstring TextOf(HWND hwnd) {
    wchar_t buffer[1024] = {};
    GetWindowTextW(hwnd, buffer, 1024);
    return buffer;
}

// A text with the system's reason for an error in it: the words before and after are the
// program's, the reason (one line) is the platform's, so Windows and Wine word it differently.
void ExpectAroundTheReason(const std::wstring& text, const std::wstring& before, const std::wstring& after) {
    ASSERT_GT(text.size(), before.size() + after.size()) << text;
    EXPECT_EQ(text.substr(0, before.size()), before) << text;
    EXPECT_EQ(text.substr(text.size() - after.size()), after) << text;
    const std::wstring reason = text.substr(before.size(), text.size() - before.size() - after.size());
    EXPECT_EQ(reason.find(L'\n'), std::wstring::npos) << reason;
}

} // namespace

TEST(TextsTest, TheWindowsLabelsAndButtons) {
    TempFolder folder;
    const std::wstring ini = folder / L"ZorvBridge.ini";
    WriteBytes(ini, "[Configuration Status]\r\nStatus=ON\r\n");
    SettingsFileAt settings(ini);
    MessageRecorder recorder;
    DWORD error = 0;
    std::unique_ptr<Form1> form = Form1::Open(GetModuleHandleW(nullptr), {}, error);
    ASSERT_TRUE(form);

    struct Case {
        int id;
        const wchar_t* text;
    };
    const Case cases[] = {
        {0, L"ZORV Bridge Microstation Customization ON-OFF"},
        {IDC_FORM1_LBL_TITLE, L"ZORV Bridge Microstation Customization ON-OFF"},
        {IDC_FORM1_LBL_CONTACT, kContact},
        {IDC_FORM1_LBL_DISCLAIMER, L"DISCLAIMER"},
        {IDC_FORM1_LBL_DISCLAIMER_TEXT,
         L"Although this program has been subjected to many rigorous tests - all with excellent results - no "
         L"warranty, expressed or implied, is made by the Velmoria as to the accuracy and functioning of the "
         L"program; nor shall the fact of distribution constitute any such warranty, and no responsibility "
         L"is "
         L"assumed by the Velmoria in any connection therewith."},
        {IDC_FORM1_LBL_DESCRIPTION,
         L"This program will change the MicroStation configuration file in order to "
         L"use the ZORV Bridge MicroStation Customization"},
        {IDC_FORM1_TXT_STATUS, L"The ZorvBridge workspace is currently active"},
        {IDC_FORM1_CMD_YES, L"ON"},
        {IDC_FORM1_CMD_NO, L"OFF"},
        {IDC_FORM1_CMD_EXIT, L"&Exit"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextOf(c.id ? form->Control(c.id) : form->hwnd()), c.text) << c.id;
    form.reset();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

namespace {

std::wstring g_statusBehindBox;

} // namespace

// The status line as the window shows it: at the opening, by the record, and after a press that
// switched. The window closes after a press, so its status line is read while the press's
// information box is up: a backup kept by ON, or OFF finding the customization not active.
TEST(TextsTest, TheStatusLines) {
    struct Case {
        const char* name;
        const char* settings;
        int button; // 0: none pressed
        const wchar_t* status;
    };
    const Case cases[] = {
        {"opened with ON", "[Configuration Status]\r\nStatus=ON\r\n", 0,
         L"The ZorvBridge workspace is currently active"},
        {"opened with OFF", "[Configuration Status]\r\nStatus=OFF\r\n", 0,
         L"The ZorvBridge workspace is not active"},
        {"after ON", "[Configuration Status]\r\nStatus=OFF\r\n", IDC_FORM1_CMD_YES,
         L"The ZORV Bridge MicroStation Customization is currently active"},
        {"after OFF", "[Configuration Status]\r\nStatus=ON\r\n", IDC_FORM1_CMD_NO,
         L"The ZORV Bridge MicroStation Customization is currently not active"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config_workstation::Workstation w;
        WriteBytes(w.files.savedStock, "# an older stock file\r\n"); // ON keeps it, and says so
        const std::wstring ini = w.root / L"ZorvBridge.ini";
        WriteBytes(ini, c.settings);
        SettingsFileAt settings(ini);
        MessageRecorder recorder;
        g_statusBehindBox.clear();
        recorder.onShow = [](const ShownMessage&) {
            g_statusBehindBox =
                TextOf(GetDlgItem(FindWindowW(FORM1_CLASS_NAME, nullptr), IDC_FORM1_TXT_STATUS));
        };
        DWORD error = 0;
        std::unique_ptr<Form1> form = Form1::Open(GetModuleHandleW(nullptr), w.files, error);
        ASSERT_TRUE(form);
        if (c.button) {
            SendMessageW(form->Control(c.button), BM_CLICK, 0, 0);
            ASSERT_EQ(recorder.messages().size(), 1u);
            EXPECT_EQ(recorder.messages().back().type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
            EXPECT_EQ(g_statusBehindBox, c.status);
        } else {
            EXPECT_EQ(TextOf(form->Control(IDC_FORM1_TXT_STATUS)), c.status);
        }
        form.reset();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
}

TEST(TextsTest, TheSettingNotSavedBox) {
    EXPECT_EQ(switch_press::SettingNotSavedMessage(kIni, 0),
              L"The setting could not be saved in the settings file\nC:\\Zorv\\Bridge\\ZorvBridge.ini\n\n"
              L"Nothing was changed.");
    ExpectAroundTheReason(
        switch_press::SettingNotSavedMessage(kIni, ERROR_ACCESS_DENIED),
        L"The setting could not be saved in the settings file\nC:\\Zorv\\Bridge\\ZorvBridge.ini\n\n",
        L" (error 5).\n\nNothing was changed.");
}

TEST(TextsTest, TheCopyFailureBox) {
    EXPECT_EQ(named_copy::DescribeCopyFailure({kSource, kDestination, 0, true}),
              L"The configuration file\nC:\\Zorv\\Bridge\\Graphics\\config\\KVmsconfig.cfg\ncould not be "
              L"copied to\nC:\\Bentley\\Program\\MicroStation\\config\\msconfig.cfg");
    ExpectAroundTheReason(
        named_copy::DescribeCopyFailure({kSource, kDestination, ERROR_DISK_FULL, false}),
        L"The configuration file\nC:\\Zorv\\Bridge\\Graphics\\config\\KVmsconfig.cfg\ncould "
        L"not be copied to\nC:\\Bentley\\Program\\MicroStation\\config\\msconfig.cfg\n\n",
        L" (error 112).\n\nIts old content could not be written back either: check "
        L"C:\\Bentley\\Program\\MicroStation\\config\\msconfig.cfg.");
    ExpectAroundTheReason(
        named_copy::DescribeCopyFailure({kSource, kDestination, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, false,
                                         L"C:\\Bentley\\Program\\MicroStation\\config\\zrv-msconfig.cfg"}),
        L"The configuration file\nC:\\Zorv\\Bridge\\Graphics\\config\\KVmsconfig.cfg\ncould "
        L"not be copied to\nC:\\Bentley\\Program\\MicroStation\\config\\msconfig.cfg\n\n",
        L" (error 1177).\n\nIts old content could not be put back in its place either. The content of\n"
        L"C:\\Bentley\\Program\\MicroStation\\config\\msconfig.cfg\nis now in\n"
        L"C:\\Bentley\\Program\\MicroStation\\config\\zrv-msconfig.cfg\nand the next switch puts it back.");
    // A failure that does not know where the file was to go names no destination.
    constexpr wchar_t kKept[] = L"C:\\Zorv\\Bridge\\Backup\\zrv-keep1A.tmp";
    ExpectAroundTheReason(
        named_copy::DescribeCopyFailure({kKept, {}, ERROR_SHARING_VIOLATION, false, kKept}),
        L"The configuration file\nC:\\Zorv\\Bridge\\Backup\\zrv-keep1A.tmp\ncould not be copied\n\n",
        L" (error 32).\n\nIts old content could not be put back in its place either. It is now in\n"
        L"C:\\Zorv\\Bridge\\Backup\\zrv-keep1A.tmp\nand the next switch puts it back.");
    ExpectAroundTheReason(
        named_copy::DescribeCopyFailure({kSource, {}, ERROR_DISK_FULL, false}),
        L"The configuration file\nC:\\Zorv\\Bridge\\Graphics\\config\\KVmsconfig.cfg\ncould "
        L"not be copied\n\n",
        L" (error 112).\n\nIts old content could not be written back either.");
}

TEST(TextsTest, TheBoxesAfterAPressThatCouldNotSwitch) {
    SettingsFileAt settings(kIni);
    struct Case {
        const char* name;
        Outcome outcome;
        CopyFailure failure;
        DWORD restoreError;
        const wchar_t* setting;
        const wchar_t* before; // the whole text, or what comes before the system's reason
        const wchar_t* after;  // nullptr: no reason in the text
    };
    const CopyFailure noCode{kSource, kDestination, 0};
    // clang-format off
    const Case cases[] = {
        {"copy failed", Outcome::CopyFailed, {kSource, kDestination, ERROR_DISK_FULL}, 0, L"ON",
         L"The configuration file\nC:\\Zorv\\Bridge\\Graphics\\config\\KVmsconfig.cfg\ncould not be copied to\n"
         L"C:\\Bentley\\Program\\MicroStation\\config\\msconfig.cfg\n\n",
         L" (error 112).\n\nThe setting was left as it was."},
        {"empty source", Outcome::EmptySource, noCode, 0, L"ON",
         L"The configuration file\nC:\\Zorv\\Bridge\\Graphics\\config\\KVmsconfig.cfg\nis empty. An empty "
         L"configuration file is never copied: nothing was changed.\n\nThe setting was left as it was.", nullptr},
        {"backup failed", Outcome::BackupFailed, noCode, 0, L"ON",
         L"The content of\nC:\\Zorv\\Bridge\\Graphics\\config\\KVmsconfig.cfg\nneeds keeping before it is "
         L"replaced, but it could not be kept in\nC:\\Bentley\\Program\\MicroStation\\config\\msconfig.cfg\n\n"
         L"Nothing was replaced.\n\nThe setting was left as it was.", nullptr},
        {"unreadable", Outcome::Unreadable, noCode, 0, L"OFF",
         L"The configuration file\nC:\\Zorv\\Bridge\\Graphics\\config\\KVmsconfig.cfg\ncould not be read, so the "
         L"switch cannot tell which configuration it holds or whether its content is kept elsewhere. Nothing was "
         L"copied.\n\nFor assistance, contact the ZORV Solution Center at (555) 555-0147.\n\nThe setting was left "
         L"as it was.", nullptr},
        {"unreadable, with the reason", Outcome::Unreadable, {kSource, {}, ERROR_SHARING_VIOLATION}, 0, L"ON",
         L"The configuration file\nC:\\Zorv\\Bridge\\Graphics\\config\\KVmsconfig.cfg\ncould not be read, so the "
         L"switch cannot tell which configuration it holds or whether its content is kept elsewhere. Nothing was "
         L"copied.\n\n",
         L" (error 32).\n\nFor assistance, contact the ZORV Solution Center at (555) 555-0147.\n\nThe setting was "
         L"left as it was."},
        {"no stock copy", Outcome::NoStockCopy, noCode, 0, L"OFF",
         L"No saved copy of MicroStation's own configuration file (amsconfig.cfg) exists, so it cannot be put "
         L"back, and the ZORV Bridge MicroStation Customization stays active. No backup kept in\n"
         L"C:\\Zorv\\Bridge\\Backup\ncould take its place either.\n\nFor assistance, contact the "
         L"ZORV Solution Center at (555) 555-0147.\n\nThe setting stays ON.", nullptr},
        {"record not put back", Outcome::CopyFailed, noCode, ERROR_ACCESS_DENIED, L"ON",
         L"The configuration file\nC:\\Zorv\\Bridge\\Graphics\\config\\KVmsconfig.cfg\ncould not be copied to\n"
         L"C:\\Bentley\\Program\\MicroStation\\config\\msconfig.cfg\n\nThe setting could not be put back in the "
         L"settings file\nC:\\Zorv\\Bridge\\ZorvBridge.ini\n\n",
         L" (error 5).\n\nIt now says \"ON\", and the next start will show that."},
        {"record not set back to ON", Outcome::NoStockCopy, noCode, ERROR_ACCESS_DENIED, L"OFF",
         L"No saved copy of MicroStation's own configuration file (amsconfig.cfg) exists, so it cannot be put "
         L"back, and the ZORV Bridge MicroStation Customization stays active. No backup kept in\n"
         L"C:\\Zorv\\Bridge\\Backup\ncould take its place either.\n\nFor assistance, contact the "
         L"ZORV Solution Center at (555) 555-0147.\n\nThe setting could not be set back to ON in the settings "
         L"file\nC:\\Zorv\\Bridge\\ZorvBridge.ini\n\n",
         L" (error 5).\n\nIt now says \"OFF\", and the next start will show that."},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PressResult result;
        result.outcome = c.outcome;
        result.failure = c.failure;
        result.error = c.failure.error;
        result.restoreError = c.restoreError;
        result.emptyFile = kSource;
        result.backupFolder = L"C:\\Zorv\\Bridge\\Backup";
        const std::wstring text = switch_press::DescribeFailedPress(result, c.setting);
        if (c.after)
            ExpectAroundTheReason(text, c.before, c.after);
        else
            EXPECT_EQ(text, c.before);
    }
}

TEST(TextsTest, TheInformationBoxes) {
    PressResult notActive;
    notActive.outcome = Outcome::NotActive;
    EXPECT_EQ(
        switch_press::DescribeNotice(notActive, L"OFF"),
        L"The ZORV Bridge MicroStation Customization is not active: MicroStation's configuration file is "
        L"not the customization's, and there is no saved copy to put back. Nothing was copied; the "
        L"setting now says OFF.");

    // What changed is told once, with every backup it took.
    PressResult offKept;
    offKept.kept = {{kDestination, L"C:\\Zorv\\Bridge\\Backup\\msconfig.cfg.2026-12-15-083012.bak", true}};
    EXPECT_EQ(
        switch_press::DescribeNotice(offKept, L"OFF"),
        L"MicroStation's configuration file differed from what the last switch left in it (MicroStation may "
        L"have updated it, it may have been edited, or the customization's file has changed since). Its "
        L"content was kept in\nC:\\Zorv\\Bridge\\Backup\\msconfig.cfg.2026-12-15-083012.bak");
    PressResult onKept;
    onKept.kept = {{L"C:\\Bentley\\Program\\MicroStation\\config\\amsconfig.cfg",
                    L"C:\\Zorv\\Bridge\\Backup\\amsconfig.cfg.2026-12-15-083012.bak", false},
                   {L"C:\\Zorv\\Bridge\\Graphics\\config\\amsconfig.cfg",
                    L"C:\\Zorv\\Bridge\\Backup\\amsconfig.cfg.2026-12-15-083012-2.bak", false}};
    EXPECT_EQ(
        switch_press::DescribeNotice(onKept, L"ON"),
        L"MicroStation's configuration file differed from the stock copy saved at the last switch, and is "
        L"now saved in its place. The older stock copy was kept in\n"
        L"C:\\Zorv\\Bridge\\Backup\\amsconfig.cfg.2026-12-15-083012.bak\n"
        L"C:\\Zorv\\Bridge\\Backup\\amsconfig.cfg.2026-12-15-083012-2.bak");
    PressResult fromBackup;
    fromBackup.restoredFrom = L"C:\\Zorv\\Bridge\\Backup\\msconfig.cfg.2026-12-14-170501.bak";
    EXPECT_EQ(
        switch_press::DescribeNotice(fromBackup, L"OFF"),
        L"No saved copy of MicroStation's own configuration file (amsconfig.cfg) existed, so it was put back "
        L"from the kept backup\nC:\\Zorv\\Bridge\\Backup\\msconfig.cfg.2026-12-14-170501.bak");
    EXPECT_EQ(switch_press::DescribeNotice(PressResult{}, L"ON"), L"") << "a plain switch tells nothing";

    // A new release of the customization taken over an earlier one: said as an update, with
    // where the earlier release went, apart from content that changed behind the program's back.
    PressResult updated;
    updated.customizationUpdated = true;
    constexpr wchar_t kUpdatedText[] =
        L"The ZORV Bridge MicroStation Customization was updated: MicroStation's configuration file held an "
        L"earlier release of it, and now holds the new release. The saved copies of MicroStation's own "
        L"configuration file were left as they are, so OFF still puts it back.";
    EXPECT_EQ(switch_press::DescribeNotice(updated, L"ON"), kUpdatedText);
    updated.kept = {
        {kDestination, L"C:\\Zorv\\Bridge\\Backup\\msconfig.cfg.2026-12-15-083012.bak", true, true}};
    EXPECT_EQ(switch_press::DescribeNotice(updated, L"ON"),
              std::wstring(kUpdatedText) +
                  L" The earlier release was kept "
                  L"in\nC:\\Zorv\\Bridge\\Backup\\msconfig.cfg.2026-12-15-083012.bak");

    // OFF from a kept stock file over an earlier release, which it kept first: both told, each in
    // its own words.
    fromBackup.kept = updated.kept;
    EXPECT_EQ(
        switch_press::DescribeNotice(fromBackup, L"OFF"),
        L"No saved copy of MicroStation's own configuration file (amsconfig.cfg) existed, so it was put "
        L"back from the kept backup\nC:\\Zorv\\Bridge\\Backup\\msconfig.cfg.2026-12-14-170501.bak\n\n"
        L"The earlier release was kept in\nC:\\Zorv\\Bridge\\Backup\\msconfig.cfg.2026-12-15-083012.bak");

    // A switch made while MicroStation runs takes effect once it is started again: said in the
    // words of the choice, after whatever else there is to tell, in the same box. Where it could
    // not be told whether MicroStation runs, nothing is said, as where it does not.
    PressResult whileRunning;
    whileRunning.microStation.running = programs_running::Running::Yes;
    EXPECT_EQ(switch_press::DescribeNotice(whileRunning, L"ON"),
              L"MicroStation is running. It reads its configuration only when it starts, so the ZORV Bridge "
              L"MicroStation Customization takes effect once MicroStation is closed and started again. Until "
              L"then, it keeps the configuration it started with.");
    offKept.microStation.running = programs_running::Running::Yes;
    EXPECT_EQ(
        switch_press::DescribeNotice(offKept, L"OFF"),
        L"MicroStation's configuration file differed from what the last switch left in it (MicroStation may "
        L"have updated it, it may have been edited, or the customization's file has changed since). Its "
        L"content was kept in\nC:\\Zorv\\Bridge\\Backup\\msconfig.cfg.2026-12-15-083012.bak\n\n"
        L"MicroStation is running. It reads its configuration only when it starts, so MicroStation's own "
        L"configuration takes effect once MicroStation is closed and started again. Until then, it keeps the "
        L"configuration it started with.");
    whileRunning.microStation.running = programs_running::Running::Unknown;
    EXPECT_EQ(switch_press::DescribeNotice(whileRunning, L"ON"), L"");
    notActive.microStation.running = programs_running::Running::Yes;
    EXPECT_EQ(switch_press::DescribeNotice(notActive, L"OFF").find(L"MicroStation is running"),
              std::wstring::npos)
        << "nothing was copied, so MicroStation has what it will read";
}
