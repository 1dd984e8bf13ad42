// A switch made while MicroStation runs takes effect once it is started again, and the window
// and the console say so. MicroStation is a stand-in program started from MicroStation's
// folder; a copy of it with the same name in a folder whose name only begins the same is none.
#include "console_run.h"
#include "remote_app.h"
#include "workstation.h"

#include "support/stand_in_program.h"
#include "window/main_window_ids.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace workstation::laid_out;

namespace {

constexpr wchar_t kInMicroStation[] = L"C:\\Bentley\\Program\\MicroStation\\ustation.exe";
constexpr wchar_t kElsewhere[] = L"C:\\Bentley\\Program\\MicroStationX\\ustation.exe";

constexpr wchar_t kOnNote[] =
    L"MicroStation is running. It reads its configuration only when it starts, so the ZORV Bridge "
    L"MicroStation Customization takes effect once MicroStation is closed and started again. Until then, it "
    L"keeps the configuration it started with.";
constexpr wchar_t kOffNote[] =
    L"MicroStation is running. It reads its configuration only when it starts, so MicroStation's own "
    L"configuration takes effect once MicroStation is closed and started again. Until then, it keeps the "
    L"configuration it started with.";
constexpr char kOnNoteLine[] =
    "MicroStation is running. It reads its configuration only when it starts, so the ZORV Bridge "
    "MicroStation Customization takes effect once MicroStation is closed and started again. Until then, it "
    "keeps the configuration it started with.\r\n";
constexpr char kOffNoteLine[] =
    "MicroStation is running. It reads its configuration only when it starts, so MicroStation's own "
    "configuration takes effect once MicroStation is closed and started again. Until then, it keeps the "
    "configuration it started with.\r\n";
constexpr char kOnLine[] = "The ZORV Bridge MicroStation Customization is currently active\r\n";
constexpr char kOffLine[] = "The ZORV Bridge MicroStation Customization is currently not active\r\n";

// The stand-ins that run through one case, started after the workstation is laid out.
using StandIns = std::vector<std::unique_ptr<StandInProgram>>;
StandIns Start(const std::vector<const wchar_t*>& paths) {
    StandIns running;
    for (const wchar_t* path : paths) {
        running.push_back(std::make_unique<StandInProgram>(path));
        EXPECT_TRUE(running.back()->running()) << "the stand-in did not start";
    }
    return running;
}

struct WindowCase {
    const char* name;
    std::function<void()> arrange;
    int button;
    std::vector<const wchar_t*> standIns;
    const wchar_t* box; // the one box after the press; nullptr: none
    const wchar_t* status;
    const char* msConfig;
};

void PrintTo(const WindowCase& c, std::ostream* out) {
    *out << c.name;
}

class MicroStationRunningWindow : public ::testing::TestWithParam<WindowCase> {};

} // namespace

TEST_P(MicroStationRunningWindow, OneBoxAfterASwitchOnlyWhileMicroStationRuns) {
    const WindowCase& c = GetParam();
    c.arrange();
    const StandIns standIns = Start(c.standIns);

    RemoteApp app;
    HWND main = app.WaitForMainWindow();
    ASSERT_NE(main, nullptr);
    Click(GetDlgItem(main, c.button));
    if (c.box) {
        HWND box = app.WaitForMessageBox();
        ASSERT_NE(box, nullptr);
        const MessageBoxView view = ReadMessageBox(box);
        EXPECT_EQ(view.caption, L"ZORV Bridge Microstation Customization ON-OFF");
        EXPECT_EQ(view.text, c.box);
        EXPECT_NE(IconOfMessageBox(box), BoxIcon::Error);
        PressOk(box);
    }
    // A box where none is due keeps the program open; so would a second one.
    ASSERT_TRUE(app.WaitForExit()) << "the press ended with a box that was not due";
    EXPECT_EQ(app.ExitCode(), 0u);
    EXPECT_EQ(StatusRecord(), c.status);
    EXPECT_EQ(Content(kMsConfig), c.msConfig);
}

// Each row: name, workstation, button, stand-ins running, the box's text, then the record and
// msconfig.cfg afterwards.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Presses, MicroStationRunningWindow,
    ::testing::Values(
        WindowCase{"OnWhileMicroStationRuns", [] { Standard("OFF"); }, IDC_FORM1_CMD_YES,
                   {kInMicroStation}, kOnNote, L"ON", kCustom},
        WindowCase{"OffWhileMicroStationRuns", [] { SwitchedOn("ON"); }, IDC_FORM1_CMD_NO,
                   {kInMicroStation, kElsewhere}, kOffNote, L"OFF", kStock},
        WindowCase{"OnWithTheSameNamedProgramElsewhereOnly", [] { Standard("OFF"); }, IDC_FORM1_CMD_YES,
                   {kElsewhere}, nullptr, L"ON", kCustom},
        WindowCase{"OffWithNothingRunning", [] { SwitchedOn("ON"); }, IDC_FORM1_CMD_NO,
                   {}, nullptr, L"OFF", kStock}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });
// clang-format on

// MicroStation updated its file while the customization was on: the kept version and the restart
// are told in one box. (Apart from the table: the backup's name carries the time it was made.)
TEST(MicroStationRunningWindowBox, KeptVersionsAndTheRestartInOneBox) {
    SwitchedOn("ON");
    workstation::WriteFile(kMsConfig, "# stand-in stock configuration, updated\r\n");
    const StandIns standIns = Start({kInMicroStation});

    RemoteApp app;
    HWND main = app.WaitForMainWindow();
    ASSERT_NE(main, nullptr);
    Click(GetDlgItem(main, IDC_FORM1_CMD_NO));
    HWND box = app.WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    const std::wstring text = ReadMessageBox(box).text;
    PressOk(box);
    ASSERT_TRUE(app.WaitForExit()) << "a second box came";

    const std::wstring kept = L"Its content was kept in\nC:\\Zorv\\Bridge\\Backup\\msconfig.cfg.";
    EXPECT_EQ(
        text.rfind(L"MicroStation's configuration file differed from what the last switch left in it", 0), 0u)
        << std::string(text.begin(), text.end());
    EXPECT_NE(text.find(kept), std::wstring::npos);
    const std::wstring end = std::wstring(L".bak\n\n") + kOffNote;
    EXPECT_TRUE(text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0)
        << std::string(text.begin(), text.end());
}

namespace {

struct ConsoleCase {
    const char* name;
    std::function<void()> arrange;
    std::vector<const wchar_t*> standIns;
    const wchar_t* arguments;
    DWORD exitCode;
    const char* whole;  // all of standard output; nullptr: see part
    const char* part;   // a part of standard output; nullptr: none
    const char* absent; // what standard output must not hold; nullptr: nothing
};

void PrintTo(const ConsoleCase& c, std::ostream* out) {
    *out << c.name;
}

class MicroStationRunningConsole : public ::testing::TestWithParam<ConsoleCase> {};

std::string Concat(const char* a, const char* b) {
    return std::string(a) + b;
}

const std::string kOnWhileRunning = Concat(kOnLine, kOnNoteLine);
const std::string kOffWhileRunning = Concat(kOffLine, kOffNoteLine);

} // namespace

TEST_P(MicroStationRunningConsole, StatusCheckAndTheNoteOfASwitch) {
    const ConsoleCase& c = GetParam();
    c.arrange();
    const StandIns standIns = Start(c.standIns);

    const ConsoleRun run = RunConsole(c.arguments);

    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    if (c.whole) {
        EXPECT_EQ(run.out, c.whole);
    }
    if (c.part) {
        EXPECT_NE(run.out.find(c.part), std::string::npos) << "\"" << c.part << "\" missing in:\n" << run.out;
    }
    if (c.absent) {
        EXPECT_EQ(run.out.find(c.absent), std::string::npos) << run.out;
    }
}

// Each row: name, workstation, stand-ins running, arguments, exit code, all of standard output,
// a part of it, and what it must not hold.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Verbs, MicroStationRunningConsole,
    ::testing::Values(
        ConsoleCase{"StatusWhileMicroStationRuns", [] { SwitchedOn("ON"); }, {kInMicroStation}, L"status", 0,
                    nullptr, "Kept backups:                0  C:\\Zorv\\Bridge\\Backup\r\n"
                             "MicroStation running:        yes\r\nVerdict:                     ON\r\n", nullptr},
        ConsoleCase{"StatusWithTheSameNamedProgramElsewhere", [] { SwitchedOn("ON"); }, {kElsewhere}, L"status", 0,
                    nullptr, "MicroStation running:        no\r\n", nullptr},
        ConsoleCase{"StatusJsonWhileMicroStationRuns", [] { Standard("OFF"); }, {kInMicroStation}, L"status --json", 0,
                    nullptr, "\"switchRunning\":false,\"microStationRunning\":\"yes\",\"verdict\":\"OFF\"", nullptr},
        ConsoleCase{"StatusJsonWithNothingRunning", [] { Standard("OFF"); }, {}, L"status --json", 0,
                    nullptr, "\"switchRunning\":false,\"microStationRunning\":\"no\",\"verdict\":\"OFF\"", nullptr},
        ConsoleCase{"OnWhileMicroStationRuns", [] { Standard("OFF"); }, {kInMicroStation}, L"on", 0,
                    kOnWhileRunning.c_str(), nullptr, nullptr},
        ConsoleCase{"OffWhileMicroStationRuns", [] { SwitchedOn("ON"); }, {kInMicroStation, kElsewhere}, L"off", 0,
                    kOffWhileRunning.c_str(), nullptr, nullptr},
        ConsoleCase{"OnWithTheSameNamedProgramElsewhereOnly", [] { Standard("OFF"); }, {kElsewhere}, L"on", 0,
                    kOnLine, nullptr, nullptr},
        ConsoleCase{"CheckListsMicroStationsPrograms", [] { SwitchedOn("ON"); }, {kInMicroStation, kElsewhere},
                    L"check", 0, nullptr,
                    "warning  MicroStation running: C:\\Bentley\\Program\\MicroStation\\ustation.exe: a switch takes "
                    "effect in MicroStation once it is closed and started again\r\n",
                    "MicroStationX"},
        ConsoleCase{"CheckWithNothingRunning", [] { SwitchedOn("ON"); }, {}, L"check", 0,
                    nullptr, "ok       MicroStation running: no\r\n", nullptr}),
    [](const ::testing::TestParamInfo<ConsoleCase>& info) { return std::string(info.param.name); });
// clang-format on
