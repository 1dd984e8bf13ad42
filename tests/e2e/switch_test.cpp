#include "remote_app.h"
#include "workstation.h"

#include "support/brief_file_hold.h"
#include "window/main_window_ids.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr wchar_t kTitle[] = L"ZORV Bridge Microstation Customization ON-OFF";
constexpr char kLongerStock[] = "# stand-in stock configuration\r\nDEMO = stock\r\nMORE = yes\r\n";

using namespace workstation::laid_out;

struct SwitchCase {
    const char* name;
    std::function<void()> arrange;
    int button;
    bool firstChoice;                  // the "choose first" warning shows at start
    std::vector<const wchar_t*> error; // parts of the error message; empty: no error
    bool nothingChanges;               // the disk must be exactly as arranged
    const wchar_t* status;
    const char* msConfig;
    const char* savedStock;
    const char* customSavedStock;
};

void PrintTo(const SwitchCase& c, std::ostream* out) {
    *out << c.name;
}

class SwitchEndToEnd : public ::testing::TestWithParam<SwitchCase> {};

} // namespace

TEST_P(SwitchEndToEnd, RecordsTheSettingSwitchesTheFilesAndEnds) {
    const SwitchCase& c = GetParam();
    c.arrange();
    const std::string before = workstation::Snapshot();

    RemoteApp app;
    if (c.firstChoice) {
        HWND warning = app.WaitForMessageBox();
        ASSERT_NE(warning, nullptr);
        PressOk(warning);
    }
    HWND main = app.WaitForMainWindow();
    ASSERT_NE(main, nullptr);
    Click(GetDlgItem(main, c.button));

    if (!c.error.empty()) {
        HWND box = app.WaitForMessageBox();
        ASSERT_NE(box, nullptr);
        const MessageBoxView view = ReadMessageBox(box);
        EXPECT_EQ(view.caption, kTitle);
        EXPECT_TRUE(view.hasIcon);
        for (const wchar_t* part : c.error)
            EXPECT_NE(view.text.find(part), std::wstring::npos)
                << "\"" << part << "\" missing in: " << view.text;
        PressOk(box);
    }
    ASSERT_TRUE(app.WaitForExit()) << "every press ends the program";
    EXPECT_EQ(app.ExitCode(), 0u);
    EXPECT_TRUE(app.VisibleWindows().empty());

    EXPECT_EQ(StatusRecord(), c.status);
    EXPECT_EQ(Content(kMsConfig), c.msConfig);
    EXPECT_EQ(Content(kSavedStock), c.savedStock);
    EXPECT_EQ(Content(kCustomSavedStock), c.customSavedStock);
    if (c.nothingChanges) {
        EXPECT_EQ(workstation::Snapshot(), before);
    }
}

// Each row: name, workstation, button, first-choice warning, parts of the error message,
// nothing may change, then the record and msconfig / saved stock / customization's saved stock.
// Aligned by hand, one row a case, so that the columns read as a table.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Presses, SwitchEndToEnd,
    ::testing::Values(
        SwitchCase{"OnWithEverythingInPlace", [] { Standard("OFF"); },
                   IDC_FORM1_CMD_YES, false, {}, false, L"ON", kCustom, kStock, kStock},
        SwitchCase{"OffAfterOn", [] { SwitchedOn("ON"); },
                   IDC_FORM1_CMD_NO, false, {}, false, L"OFF", kStock, kStock, kStock},
        SwitchCase{"OnAsTheFirstChoice", [] { Standard(nullptr); },
                   IDC_FORM1_CMD_YES, true, {}, false, L"ON", kCustom, kStock, kStock},
        SwitchCase{"OnWhenTheFilesAreAlreadySwitchedKeepsTheStockFile", [] { SwitchedOn(nullptr); },
                   IDC_FORM1_CMD_YES, true, {}, false, L"ON", kCustom, kStock, kStock},
        SwitchCase{"OnWithoutTheSettingsFolderChangesNothing",
                   [] {
                       workstation::Reset();
                       workstation::MakeFolder(workstation::kOfficeFolder);
                       workstation::WriteFile(kMsConfig, kStock);
                   },
                   IDC_FORM1_CMD_YES, true, {L"C:\\Zorv\\Bridge\\ZorvBridge.ini", L"Nothing was changed."}, true,
                   kNoFile, kStock, kAbsent, kAbsent},
        SwitchCase{"OnWithAReadOnlySettingsFileChangesNothing",
                   [] {
                       Standard("OFF");
                       SetFileAttributesW(workstation::kSettingsFile, FILE_ATTRIBUTE_READONLY);
                   },
                   IDC_FORM1_CMD_YES, false,
                   {L"C:\\Zorv\\Bridge\\ZorvBridge.ini", L"(error 5)", L"Nothing was changed."}, true,
                   L"OFF", kStock, kAbsent, kAbsent},
        SwitchCase{"OnWithoutTheCustomizationsFileKeepsTheRecord",
                   [] {
                       Standard("OFF");
                       DeleteFileW(kCustomConfig);
                   },
                   IDC_FORM1_CMD_YES, false, {kCustomConfig, kMsConfig, L"The setting was left as it was."}, true,
                   L"OFF", kStock, kAbsent, kAbsent},
        SwitchCase{"OnWithoutMsConfigKeepsTheRecord",
                   [] {
                       Standard("OFF");
                       DeleteFileW(kMsConfig);
                   },
                   IDC_FORM1_CMD_YES, false, {kMsConfig, kSavedStock, L"The setting was left as it was."}, true,
                   L"OFF", kAbsent, kAbsent, kAbsent},
        SwitchCase{"OnFailingAsTheFirstChoiceLeavesNoSettingsFile",
                   [] {
                       Standard(nullptr);
                       DeleteFileW(kMsConfig);
                   },
                   IDC_FORM1_CMD_YES, true, {kMsConfig}, true, kNoFile, kAbsent, kAbsent, kAbsent},
        SwitchCase{"OffWithNothingSavedKeepsTheRecord",
                   [] {
                       Standard("ON");
                       workstation::WriteFile(kMsConfig, kCustom);
                   },
                   IDC_FORM1_CMD_NO, false,
                   {L"No saved copy of MicroStation's own configuration file", L"(555) 555-0147",
                    L"The setting stays ON."}, true,
                   L"ON", kCustom, kAbsent, kAbsent}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(SwitchEndToEndRoundTrip, OnThenOffGivesBackTheStockBytes) {
    Standard("OFF");
    for (const int button : {IDC_FORM1_CMD_YES, IDC_FORM1_CMD_NO}) {
        RemoteApp app;
        HWND main = app.WaitForMainWindow();
        ASSERT_NE(main, nullptr);
        Click(GetDlgItem(main, button));
        ASSERT_TRUE(app.WaitForExit());
    }
    EXPECT_EQ(StatusRecord(), L"OFF");
    EXPECT_EQ(Content(kMsConfig), kStock);
    EXPECT_EQ(Content(kSavedStock), kStock);
    EXPECT_EQ(Content(kCustomSavedStock), kStock);
    EXPECT_EQ(Content(kCustomConfig), kCustom);
}

namespace {

// Another program holds a file around a press: from startMs to endMs after the click, opened
// for reading with the sharing given. Scanners and backup agents share reading but not
// deletion, so the file can be read but not replaced while they hold it.
struct Hold {
    const wchar_t* path;
    DWORD share;
    DWORD startMs;
    DWORD endMs;
};

struct HoldCase {
    const char* name;
    std::function<void()> arrange;
    int button;
    std::vector<Hold> holds;
    std::vector<const wchar_t*> error; // parts of the error message; empty: no error
    const wchar_t* status;
    const char* msConfig;
    // The settings file is held, sharing nothing, from the moment the press has recorded its
    // setting until the restore of the record has met the hold (see SettingsHeldAtTheRestore).
    bool settingsHeldAtTheRestore = false;
};

void PrintTo(const HoldCase& c, std::ostream* out) {
    *out << c.name;
}

class HoldEndToEnd : public ::testing::TestWithParam<HoldCase> {};

// A hold on the settings file aimed at the press's restore of the record, not at a time: it
// starts once the press has recorded its setting, and lasts until the restore has met it (the
// restore's temporary file shows beside the settings file, waiting to take its place), and a
// moment more. It notes when each happened: met stays 0 when no restore came while it held.
class SettingsHeldAtTheRestore {
  public:
    explicit SettingsHeldAtTheRestore(std::string recorded) : recorded_(std::move(recorded)) {
        thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    ~SettingsHeldAtTheRestore() { Finish(); }
    SettingsHeldAtTheRestore(const SettingsHeldAtTheRestore&) = delete;
    SettingsHeldAtTheRestore& operator=(const SettingsHeldAtTheRestore&) = delete;

    void Finish() {
        if (thread_) {
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
            thread_ = nullptr;
        }
    }

    // Milliseconds of GetTickCount64; 0 for what never happened.
    ULONGLONG heldAt = 0;
    ULONGLONG metAt = 0;
    ULONGLONG releasedAt = 0;

  private:
    static constexpr DWORD kGiveUpMs = 5000;
    static constexpr DWORD kHeldAfterMetMs = 150;

    static bool Within(ULONGLONG since, const std::function<bool()>& done) {
        while (!done()) {
            if (GetTickCount64() - since > kGiveUpMs)
                return false;
            Sleep(1);
        }
        return true;
    }

    static bool RestoreWaiting() {
        WIN32_FIND_DATAW found{};
        const std::wstring pattern = std::wstring(workstation::kSettingsFolder) + L"\\zrv*.tmp";
        HANDLE search = FindFirstFileW(pattern.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return false;
        FindClose(search);
        return true;
    }

    static DWORD WINAPI Run(void* self) {
        auto* hold = static_cast<SettingsHeldAtTheRestore*>(self);
        const ULONGLONG started = GetTickCount64();
        const std::string record = "Status=" + hold->recorded_;
        HANDLE file = INVALID_HANDLE_VALUE;
        const bool held = Within(started, [&] {
            if (workstation::ReadFile(workstation::kSettingsFile).find(record) == std::string::npos)
                return false;
            file =
                CreateFileW(workstation::kSettingsFile, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            return file != INVALID_HANDLE_VALUE;
        });
        if (!held)
            return 0;
        hold->heldAt = GetTickCount64();
        if (Within(hold->heldAt, RestoreWaiting)) {
            hold->metAt = GetTickCount64();
            Sleep(kHeldAfterMetMs);
        }
        CloseHandle(file);
        hold->releasedAt = GetTickCount64();
        return 0;
    }

    std::string recorded_;
    HANDLE thread_ = nullptr;
};

} // namespace

TEST_P(HoldEndToEnd, WaitsOutABriefHoldAndTellsALongOne) {
    const HoldCase& c = GetParam();
    c.arrange();
    const std::string settingsBefore = workstation::ReadFile(workstation::kSettingsFile);

    RemoteApp app;
    HWND main = app.WaitForMainWindow();
    ASSERT_NE(main, nullptr);
    std::vector<std::unique_ptr<BriefFileHold>> holds;
    for (const Hold& hold : c.holds)
        holds.push_back(std::make_unique<BriefFileHold>(hold.path, hold.endMs, hold.share, hold.startMs));
    std::unique_ptr<SettingsHeldAtTheRestore> atTheRestore;
    if (c.settingsHeldAtTheRestore)
        atTheRestore =
            std::make_unique<SettingsHeldAtTheRestore>(c.button == IDC_FORM1_CMD_YES ? "ON" : "OFF");
    Click(GetDlgItem(main, c.button));

    if (!c.error.empty()) {
        HWND box = app.WaitForMessageBox();
        ASSERT_NE(box, nullptr);
        const std::wstring text = ReadMessageBox(box).text;
        for (const wchar_t* part : c.error)
            EXPECT_NE(text.find(part), std::wstring::npos) << "\"" << part << "\" missing in: " << text;
        PressOk(box);
    }
    ASSERT_TRUE(app.WaitForExit()) << "an error box where only a brief hold was met keeps the program open";
    for (auto& hold : holds)
        EXPECT_TRUE(hold->Finish()) << "the file was really held";
    if (atTheRestore) {
        atTheRestore->Finish();
        EXPECT_NE(atTheRestore->heldAt, 0u) << "the settings file was never held";
        EXPECT_NE(atTheRestore->metAt, 0u) << "the restore of the record never met the hold";
        EXPECT_LE(atTheRestore->heldAt, atTheRestore->metAt);
    }

    EXPECT_EQ(StatusRecord(), c.status);
    EXPECT_EQ(Content(kMsConfig), c.msConfig);
    if (!c.error.empty() && c.status == std::wstring(L"OFF")) {
        EXPECT_EQ(workstation::ReadFile(workstation::kSettingsFile), settingsBefore);
    }
}

// Each row: name, workstation, button, holds (file, sharing, from, to in ms after the click),
// parts of the error message, then the record and msconfig.cfg afterwards.
// Aligned by hand, one row a case, so that the columns read as a table.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Holds, HoldEndToEnd,
    ::testing::Values(
        HoldCase{"OnWithMsConfigHeldForAMoment", [] { Standard("OFF"); }, IDC_FORM1_CMD_YES,
                 {{kMsConfig, FILE_SHARE_READ, 0, 150}}, {}, L"ON", kCustom},
        HoldCase{"OffWithMsConfigHeldForAMoment", [] { SwitchedOn("ON"); }, IDC_FORM1_CMD_NO,
                 {{kMsConfig, FILE_SHARE_READ, 0, 150}}, {}, L"OFF", kStock},
        // The saved stock file is a different size from msconfig.cfg, so no comparison opens it:
        // the copy's own open of its source is the one that meets the hold.
        HoldCase{"OffWithTheSavedStockFileHeldForAMomentWhenTheCopyOpensIt",
                 [] {
                     SwitchedOn("ON");
                     workstation::WriteFile(kSavedStock, kLongerStock);
                 },
                 IDC_FORM1_CMD_NO, {{kSavedStock, 0, 0, 150}}, {}, L"OFF", kLongerStock},
        HoldCase{"OnWithTheSettingsFileHeldForAMoment", [] { Standard("OFF"); }, IDC_FORM1_CMD_YES,
                 {{workstation::kSettingsFile, 0, 0, 150}}, {}, L"ON", kCustom},
        HoldCase{"OnWithTheSettingsFileHeldLongerThanTheWait", [] { Standard("OFF"); }, IDC_FORM1_CMD_YES,
                 {{workstation::kSettingsFile, 0, 0, 2000}},
                 {L"C:\\Zorv\\Bridge\\ZorvBridge.ini", L"(error 32)", L"Nothing was changed."}, L"OFF", kStock},
        // msconfig.cfg is held for longer than the wait, so its copy fails; the settings file is
        // held for a moment just then, when the record is put back.
        HoldCase{"OnWithMsConfigHeldLongerThanTheWaitAndTheSettingsFileHeldAtTheRestore",
                 [] { Standard("OFF"); }, IDC_FORM1_CMD_YES,
                 {{kMsConfig, FILE_SHARE_READ, 0, 4000}},
                 {kMsConfig, L"(error 32)", L"The setting was left as it was."}, L"OFF", kStock, true}),
    [](const ::testing::TestParamInfo<HoldCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(SecondStartEndToEnd, BringsTheOpenWindowBackAndEndsWithoutChangingAnything) {
    Standard("OFF");
    const std::string before = workstation::Snapshot();
    RemoteApp first;
    HWND main = first.WaitForMainWindow();
    ASSERT_NE(main, nullptr);
    ShowWindow(main, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(main));

    RemoteApp second;
    ASSERT_TRUE(second.WaitForExit()) << "a second start ends by itself";
    EXPECT_EQ(second.ExitCode(), 0u);
    EXPECT_FALSE(IsIconic(main)) << "the open window is brought back";
    EXPECT_TRUE(first.IsRunning());
    EXPECT_EQ(workstation::Snapshot(), before);

    Click(GetDlgItem(main, IDC_FORM1_CMD_EXIT));
    EXPECT_TRUE(first.WaitForExit());
}

// While the first start still asks for a first choice, its window is hidden and only its box
// shows: a second start brings that box forward.
TEST(SecondStartEndToEnd, BringsTheFirstStartsBoxForwardWhileItsWindowIsHidden) {
    Standard(nullptr);
    const std::string before = workstation::Snapshot();
    RemoteApp first;
    HWND box = first.WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    // Something else comes to the front meanwhile.
    HWND other = CreateWindowExW(0, L"STATIC", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                 200, 100, nullptr, nullptr, nullptr, nullptr);
    SetForegroundWindow(other);
    ASSERT_EQ(GetForegroundWindow(), other);

    RemoteApp second;
    ASSERT_TRUE(second.WaitForExit()) << "a second start ends by itself";
    EXPECT_EQ(second.ExitCode(), 0u);
    EXPECT_EQ(GetForegroundWindow(), box) << "the first start's box is in front";
    EXPECT_TRUE(first.IsRunning());
    DestroyWindow(other);
    PressOk(box);
    HWND main = first.WaitForMainWindow();
    ASSERT_NE(main, nullptr);
    Click(GetDlgItem(main, IDC_FORM1_CMD_EXIT));
    EXPECT_TRUE(first.WaitForExit());
    EXPECT_EQ(workstation::Snapshot(), before);
}

// An instance that shows nothing yet is waited for: when it ends within the wait, this start
// goes on and opens its own window. The instance's mark is held here as a starting instance
// holds it.
TEST(SecondStartEndToEnd, WaitsForAnInstanceThatShowsNothingYetAndGoesOnWhenItEnds) {
    Standard("OFF");
    HANDLE starting = CreateMutexW(nullptr, TRUE, L"Local\\ZorvBridgeOnOff.Instance");
    ASSERT_NE(starting, nullptr);
    RemoteApp second;
    Sleep(700);
    EXPECT_TRUE(second.IsRunning()) << "it waits while the other instance may still show something";
    ReleaseMutex(starting);
    CloseHandle(starting);

    HWND main = second.WaitForMainWindow();
    ASSERT_NE(main, nullptr) << "once the other instance has ended, this one opens its window";
    Click(GetDlgItem(main, IDC_FORM1_CMD_EXIT));
    EXPECT_TRUE(second.WaitForExit());
}

// The first start, without an office folder, shows its error box and no window. It owns its
// mark, so a second start waits, gives way, and shows no second box.
TEST(SecondStartEndToEnd, GivesWayToAnInstanceStillShowingItsErrorBox) {
    workstation::Reset();
    RemoteApp first;
    HWND box = first.WaitForMessageBox();
    ASSERT_NE(box, nullptr);

    RemoteApp second;
    ASSERT_TRUE(second.WaitForExit(10000)) << "a second start ends by itself";
    EXPECT_EQ(second.ExitCode(), 0u);
    EXPECT_TRUE(first.IsRunning());
    PressOk(box);
    EXPECT_TRUE(first.WaitForExit());
}

// MicroStation was updated while the customization was on: OFF puts the saved stock file back,
// keeps the update's file, and says where.
TEST(NoticeEndToEnd, OffAfterAMicroStationUpdateKeepsTheUpdatesFileAndSaysWhere) {
    constexpr char kUpdated[] = "# stand-in stock configuration, as an update wrote it\r\nDEMO = new\r\n";
    SwitchedOn("ON");
    workstation::WriteFile(kMsConfig, kUpdated);

    RemoteApp app;
    HWND main = app.WaitForMainWindow();
    ASSERT_NE(main, nullptr);
    Click(GetDlgItem(main, IDC_FORM1_CMD_NO));
    HWND box = app.WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    const MessageBoxView view = ReadMessageBox(box);
    EXPECT_EQ(view.caption, kTitle);
    EXPECT_TRUE(view.hasIcon);
    for (const wchar_t* part :
         {L"MicroStation's configuration file differed from what the last switch left in it",
          L"MicroStation may have updated it", L"C:\\Zorv\\Bridge\\Backup\\msconfig.cfg."})
        EXPECT_NE(view.text.find(part), std::wstring::npos) << "\"" << part << "\" missing in: " << view.text;
    PressOk(box);
    ASSERT_TRUE(app.WaitForExit());

    EXPECT_EQ(StatusRecord(), L"OFF");
    EXPECT_EQ(Content(kMsConfig), kStock);
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(L"C:\\Zorv\\Bridge\\Backup\\msconfig.cfg.*.bak", &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    FindClose(search);
    EXPECT_EQ(Content(std::wstring(L"C:\\Zorv\\Bridge\\Backup\\") + found.cFileName), kUpdated);
}

// The office ships a new release of its customization to a seat the window switched ON: the
// window offers ON with a note, and one press takes the release without touching the saved
// stock copies; the next OFF gives MicroStation's stock file back.
TEST(SwitchEndToEnd, ANewReleaseOfTheCustomizationIsTakenWithOnePressOfOn) {
    constexpr char kRelease2[] = "# stand-in customization, its next release\r\nDEMO = zorv-bridge 2\r\n";
    Standard("OFF");
    auto press = [](int button) {
        RemoteApp app;
        HWND main = app.WaitForMainWindow();
        if (!main)
            return std::wstring(L"<no window>");
        std::wstring note;
        if (HWND label = GetDlgItem(main, IDC_FORM1_LBL_NOTE))
            note = RemoteText(label);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(main, button)));
        Click(GetDlgItem(main, button));
        if (HWND box = app.WaitForMessageBox(3000)) {
            note += L"\n" + ReadMessageBox(box).text;
            PressOk(box);
        }
        EXPECT_TRUE(app.WaitForExit());
        return note;
    };
    EXPECT_EQ(press(IDC_FORM1_CMD_YES), L"");
    Sleep(20);
    workstation::WriteFile(kCustomConfig, kRelease2);

    const std::wstring told = press(IDC_FORM1_CMD_YES);
    EXPECT_EQ(told.rfind(L"A newer release of the customization is waiting: press ON to take it.\n"
                         L"The ZORV Bridge MicroStation Customization was updated: ",
                         0),
              0u)
        << std::string(told.begin(), told.end());
    EXPECT_EQ(StatusRecord(), L"ON");
    EXPECT_EQ(Content(kMsConfig), kRelease2);
    EXPECT_EQ(Content(kSavedStock), kStock);
    EXPECT_EQ(Content(kCustomSavedStock), kStock);

    EXPECT_EQ(press(IDC_FORM1_CMD_NO), L"");
    EXPECT_EQ(StatusRecord(), L"OFF");
    EXPECT_EQ(Content(kMsConfig), kStock);
}
