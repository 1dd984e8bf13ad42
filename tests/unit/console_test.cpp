// The console front end's own parts: its command line, where its words go, and what it reads
// of a workstation; the real .com is tried end to end in tests/e2e.
#include "common/message_box.h"
#include "console/command_line.h"
#include "console/console_output.h"
#include "console/workstation_report.h"
#include "startup/settings_file.h"

#include "config_workstation.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

using command_line::Verb;
using config_workstation::kCustom;
using config_workstation::kStock;
using workstation_report::Holds;
using workstation_report::Verdict;

namespace {

// Standard output and standard error into files for the life of the object.
class CapturedOutput {
  public:
    // The initializers run in the order of the members' declaration, so folder_ exists before
    // Redirect creates "out" and "err" in it.
    CapturedOutput()
        : out_(Redirect(STD_OUTPUT_HANDLE, folder_ / L"out")),
          err_(Redirect(STD_ERROR_HANDLE, folder_ / L"err")) {}
    // The previous handles go back before the files are closed, so the process's standard handles
    // do not name a closed file in between. The body runs before the members are destroyed, so
    // both files are closed by the time folder_ goes.
    ~CapturedOutput() {
        SetStdHandle(STD_OUTPUT_HANDLE, out_.previous);
        SetStdHandle(STD_ERROR_HANDLE, err_.previous);
        CloseHandle(out_.file);
        CloseHandle(err_.file);
    }
    // A copy would own the same two file handles, and its destructor would close them a second
    // time.
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // Both can be read while the redirection is still in force: Redirect opens the files with
    // FILE_SHARE_READ, without which a second opening for reading would be refused.
    std::string Out() const { return ReadBytes(folder_ / L"out"); }
    std::string Err() const { return ReadBytes(folder_ / L"err"); }

  private:
    // previous is borrowed and given back, file is owned and closed by the destructor.
    struct Redirected {
        HANDLE previous;
        HANDLE file;
    };
    // Static, as it runs while the object is still being built. SetStdHandle changes what
    // GetStdHandle returns from then on, not a C runtime stream that is already open, so
    // GoogleTest's own printing does not land in these files.
    static Redirected Redirect(DWORD which, const std::wstring& path) {
        HANDLE file =
            CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
        // The old handle has to be read before the next line replaces it; afterwards nothing would
        // know what to put back.
        Redirected redirected{GetStdHandle(which), file};
        SetStdHandle(which, file);
        return redirected;
    }

    // Must stay above the two handles: their initializers build paths from it.
    TempFolder folder_;
    Redirected out_;
    Redirected err_;
};

// Sends ShowMessage to the console's printer for the life of the object. The sink is shared by the
// whole process, so it has to be put back, or later tests would print where they expect a box.
class ConsoleSink {
  public:
    ConsoleSink() : previous_(SetMessageSink(console_output::PrintMessage)) {}
    ~ConsoleSink() { SetMessageSink(previous_); }
    // A copy would put the previous sink back twice, the second time perhaps over a sink set in
    // the meantime.
    ConsoleSink(const ConsoleSink&) = delete;
    ConsoleSink& operator=(const ConsoleSink&) = delete;

  private:
    MessageSink previous_;
};

} // namespace

namespace {

// A command line as a person types it, for a test's trace.
std::string LineOf(const std::vector<std::wstring>& args) {
    // Each word is followed by a blank, the last one too: {"status", "--JSON"} gives "status
    // --JSON ". An empty command line gives an empty trace.
    std::wstring line;
    for (const std::wstring& arg : args)
        line += arg + L" ";
    // Cuts each wide character down to a char, which is enough for the plain ASCII words of the
    // tables here.
    return std::string(line.begin(), line.end());
}

// The command line parsed, refused or not as expected.
command_line::Command ParsedAs(const std::vector<std::wstring>& args, bool refused) {
    // The words are passed without a program name: the empty list stands for a command typed with
    // nothing after it.
    command_line::Command command = command_line::Parse(args);
    // A refusal is known by its error text, so an empty text means accepted. On a mismatch the
    // text is printed, which shows why a line was refused that should have passed.
    EXPECT_EQ(!command.error.empty(), refused) << std::string(command.error.begin(), command.error.end());
    return command;
}

} // namespace

TEST(CommandLineTest, VerbsAndOptionsInAnyCaseAndEverythingElseRefused) {
    // expect is the value after --expect as the parser gives it back, in upper case, or empty
    // where the option was not given. In a row with refused set, the columns between args and
    // refused are not compared.
    struct Case {
        std::vector<std::wstring> args;
        Verb verb;
        bool json;
        const wchar_t* expect;
        bool refused;
    };
    // The accepted rows show that case does not matter ("off" comes back as "OFF"), that --expect
    // and --json may stand together, and that a help option wins over a verb before it ("on -h" is
    // Help). The refused ones are an empty line, an unknown verb, an option the verb does not
    // take, --expect with no value or one that is neither ON nor OFF, and an option given twice.
    const Case cases[] = {
        {{L"status"}, Verb::Status, false, L"", false},
        {{L"STATUS", L"--JSON"}, Verb::Status, true, L"", false},
        {{L"Status", L"--expect", L"off"}, Verb::Status, false, L"OFF", false},
        {{L"status", L"--expect", L"ON", L"--json"}, Verb::Status, true, L"ON", false},
        {{L"On"}, Verb::On, false, L"", false},
        {{L"OFF"}, Verb::Off, false, L"", false},
        {{L"check"}, Verb::Check, false, L"", false},
        {{L"--Version"}, Verb::Version, false, L"", false},
        {{L"/?"}, Verb::Help, false, L"", false},
        {{L"on", L"-h"}, Verb::Help, false, L"", false},
        {{L"--help"}, Verb::Help, false, L"", false},
        {{}, Verb::Help, false, L"", true},
        {{L"switch"}, Verb::Help, false, L"", true},
        {{L"on", L"--json"}, Verb::On, false, L"", true},
        {{L"status", L"--expect"}, Verb::Status, false, L"", true},
        {{L"status", L"--expect", L"maybe"}, Verb::Status, false, L"", true},
        {{L"status", L"--json", L"--json"}, Verb::Status, false, L"", true},
        {{L"status", L"--expect", L"ON", L"--expect", L"OFF"}, Verb::Status, false, L"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(LineOf(c.args));
        const command_line::Command command = ParsedAs(c.args, c.refused);
        // After a refusal the other fields have no agreed content, so the comparison stops at the
        // refusal itself.
        if (c.refused)
            continue;
        EXPECT_EQ(command.verb, c.verb);
        EXPECT_EQ(command.json, c.json);
        EXPECT_EQ(command.expect, c.expect);
    }
}

TEST(CommandLineTest, WhatIfVersionsAndRestoreTakeTheirOwnOptionsOnly) {
    // name is the one word after restore, expected back exactly as typed; it is empty for the
    // other verbs.
    struct Case {
        std::vector<std::wstring> args;
        Verb verb;
        bool whatIf;
        bool json;
        const wchar_t* name;
        bool refused;
    };
    // --what-if belongs to on and off: check and versions refuse it, though versions does take
    // --json. restore needs exactly one name, so none and two are both refused, and a repeated
    // --what-if is refused like any other repeat.
    const Case cases[] = {
        {{L"on", L"--What-If"}, Verb::On, true, false, L"", false},
        {{L"OFF", L"--what-if"}, Verb::Off, true, false, L"", false},
        {{L"versions"}, Verb::Versions, false, false, L"", false},
        {{L"Versions", L"--json"}, Verb::Versions, false, true, L"", false},
        {{L"restore", L"msconfig.cfg.2026-12-15-083012.bak"},
         Verb::Restore,
         false,
         false,
         L"msconfig.cfg.2026-12-15-083012.bak",
         false},
        {{L"on", L"--what-if", L"--what-if"}, Verb::On, false, false, L"", true},
        {{L"check", L"--what-if"}, Verb::Check, false, false, L"", true},
        {{L"versions", L"--what-if"}, Verb::Versions, false, false, L"", true},
        {{L"restore"}, Verb::Restore, false, false, L"", true},
        {{L"restore", L"a.bak", L"b.bak"}, Verb::Restore, false, false, L"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(LineOf(c.args));
        const command_line::Command command = ParsedAs(c.args, c.refused);
        if (c.refused)
            continue;
        EXPECT_EQ(command.verb, c.verb);
        EXPECT_EQ(command.whatIf, c.whatIf);
        EXPECT_EQ(command.json, c.json);
        EXPECT_EQ(command.name, c.name);
    }
}

// Errors are expected on standard error and information on standard output, so that a script can
// separate them. The title of a box is printed on neither.
TEST(ConsoleOutputTest, WhatTheWindowWouldShowInABoxIsPrintedNeverShown) {
    TempFolder folder;
    const SettingsFileAt settings(folder / L"ZorvBridge.ini");
    // Made outside the inner block, so the files stay open for reading back after the sink has
    // been restored.
    const CapturedOutput output;
    {
        const ConsoleSink console;
        // The length check of the settings writer tells the user itself.
        EXPECT_EQ(Module1::WriteProfileValue(L"Configuration Status", L"Status", std::wstring(256, L'x')),
                  -1);
        // The text holds a bare \n, as a box wants it; the printed form is expected with \r\n at
        // that place and at the end.
        ShowMessage(nullptr, L"Its previous content was kept in\nC:\\Zorv\\Bridge\\Backup", L"title",
                    MB_OK | MB_ICONINFORMATION);
        ShowMessage(nullptr, L"MicroStation's file is missing", L"title", MB_OK | MB_ICONERROR);
    }
    // The first line comes from the settings writer: the value has 256 characters, one more than
    // the 255 its message allows. The second is the MB_ICONERROR box. They stand in the order in
    // which they were raised.
    EXPECT_EQ(output.Err(), "Can't write more than 255 characters for key or value.\r\n"
                            "MicroStation's file is missing\r\n");
    EXPECT_EQ(output.Out(), "Its previous content was kept in\r\nC:\\Zorv\\Bridge\\Backup\r\n");
    // The length was refused before anything was written, so not even an empty settings file was
    // created.
    EXPECT_FALSE(Exists(folder / L"ZorvBridge.ini"));
}

// The handle is a file here, so what counts is the bytes written. U+00F8 becomes two bytes, c3 b8,
// while U+2013 and U+20AC become three each, e2 80 93 and e2 82 ac. A code page of the system
// could not be relied on to hold all of these characters.
TEST(ConsoleOutputTest, RedirectedOutputIsUtf8) {
    const CapturedOutput output;
    console_output::WriteLine(console_output::Stream::Out, L"Bj\u00f8rn \u2013 \u00e9t\u00e9 \u20ac");
    EXPECT_EQ(output.Out(), "Bj\xc3\xb8rn \xe2\x80\x93 \xc3\xa9t\xc3\xa9 \xe2\x82\xac\r\n");
}

namespace {

// Agrees with kStock up to "DEMO = stock" and differs after it, so a comparison of the beginnings
// alone would take it for the stock file.
constexpr char kOther[] = "# stock configuration\nDEMO = stock, updated\n";

// One workstation to lay out and what its status must say. For the files, nullptr and "" are
// different things: the first leaves no file (Missing), the second a file of no bytes (Empty).
struct StatusCase {
    const char* name;
    const char* settings; // nullptr: no settings file
    const char* msConfig; // nullptr: missing
    const char* savedStock;
    const char* customSavedStock;
    const char* customConfig;
    // The order must match the holds array that the test builds from the status.
    Holds holds[4]; // msconfig, saved stock, customization's saved copy, customization's file
    Verdict verdict;
    // Looked for anywhere in the reason. An empty part is found in any text, so the rows with L""
    // depend on the separate check that the reason is empty.
    const wchar_t* reason;        // a part of it
    const char* memory = nullptr; // what the switches remember having put in place
};

// GoogleTest finds this by the type of its argument, so it must stay in the namespace of
// StatusCase. It makes a failing case show its name in place of the bytes of the struct.
void PrintTo(const StatusCase& c, std::ostream* out) {
    *out << c.name;
}

// The record is compared with its exact spelling: the row with Status=on is out of step even
// though the files are those of ON.
constexpr char kOn[] = "[Configuration Status]\r\nStatus=ON\r\n";
constexpr char kOff[] = "[Configuration Status]\r\nStatus=OFF\r\n";
// The customization's first release remembered as put in place: its SHA-256, size, write time.
constexpr char kRelease1Remembered[] =
    "ca953b6e7ea4f99832d6c3ee790d6481bb0026e94b4787e583769f5e84112741 35 01dd8ecc00000000 "
    "ca953b6e7ea4f99832d6c3ee790d6481bb0026e94b4787e583769f5e84112741\r\n";
// 35 bytes long, just like kCustom, whose size stands in the remembered line above. The size
// therefore cannot tell the two releases apart, and the content has to.
constexpr char kRelease2[] = "# customization\nDEMO = zorv-bridg2\n";

// Each row: name, settings file, msconfig, saved stock, customization's saved copy, the
// customization's file (nullptr: missing), what each holds, the verdict and a part of its reason.
// Aligned by hand, one row a case, so that the columns read as a table.
// clang-format off
const StatusCase kStatusCases[] = {
    {"ON", kOn, kCustom, kStock, kStock, kCustom,
     {Holds::Customization, Holds::Stock, Holds::Stock, Holds::Customization}, Verdict::On, L""},
    {"OFF after ON", kOff, kStock, kStock, kStock, kCustom,
     {Holds::Stock, Holds::Stock, Holds::Stock, Holds::Customization}, Verdict::Off, L""},
    {"OFF, never switched, no settings file", nullptr, kStock, nullptr, nullptr, kCustom,
     {Holds::Other, Holds::Missing, Holds::Missing, Holds::Customization}, Verdict::Off, L""},
    {"updated by MicroStation while ON", kOn, kOther, kStock, kStock, kCustom,
     {Holds::Other, Holds::Stock, Holds::Stock, Holds::Customization}, Verdict::OutOfStep,
     L"the record says ON, but MicroStation's configuration file is not the customization's"},
    {"record OFF over the customization", kOff, kCustom, kStock, nullptr, kCustom,
     {Holds::Customization, Holds::Stock, Holds::Missing, Holds::Customization}, Verdict::OutOfStep,
     L"the record says OFF, but MicroStation's configuration file is the customization's"},
    {"record lower-case on", "[Configuration Status]\r\nStatus=on\r\n", kCustom, kStock, kStock, kCustom,
     {Holds::Customization, Holds::Stock, Holds::Stock, Holds::Customization}, Verdict::OutOfStep,
     L"the record says on,"},
    {"a saved copy holding the customization", kOff, kStock, kCustom, kStock, kCustom,
     {Holds::Stock, Holds::Customization, Holds::Stock, Holds::Customization}, Verdict::Off, L""},
    {"msconfig.cfg missing", kOn, nullptr, kStock, kStock, kCustom,
     {Holds::Missing, Holds::Stock, Holds::Stock, Holds::Customization}, Verdict::OutOfStep,
     L"MicroStation's configuration file"},
    {"msconfig.cfg empty", kOff, "", kStock, kStock, kCustom,
     {Holds::Empty, Holds::Stock, Holds::Stock, Holds::Customization}, Verdict::OutOfStep, L"is empty"},
    {"a newer release waiting", kOn, kCustom, kStock, kStock, kRelease2,
     {Holds::EarlierCustomization, Holds::Stock, Holds::Stock, Holds::Customization}, Verdict::OutOfStep,
     L"the record says ON, and MicroStation's configuration file holds an earlier release of the customization: "
     L"ON takes the new release", kRelease1Remembered},
    {"an earlier release saved as the stock copy", kOn, kRelease2, kCustom, kStock, kRelease2,
     {Holds::Customization, Holds::EarlierCustomization, Holds::Stock, Holds::Customization}, Verdict::On, L"",
     kRelease1Remembered},
    {"the customization's file missing", kOff, kStock, kStock, kStock, nullptr,
     {Holds::Stock, Holds::Stock, Holds::Stock, Holds::Missing}, Verdict::OutOfStep,
     L"so it cannot be told which configuration is in place"},
};
// clang-format on

class StatusTest : public ::testing::TestWithParam<StatusCase> {};

// Makes a file hold the row's bytes or be absent. The deletion is needed because Workstation has
// already written msConfig and customConfig; where there was no file to delete, the failure is not
// looked at.
void Lay(const std::wstring& path, const char* bytes) {
    // Asks whether there is a pointer, not whether there is text: "" goes on to write an empty
    // file.
    if (bytes)
        WriteBytes(path, bytes);
    else
        DeleteFileW(path.c_str());
}

} // namespace

TEST_P(StatusTest, SaysWhatEachFileHoldsAndWhetherTheRecordAgrees) {
    const StatusCase& c = GetParam();
    config_workstation::Workstation station;
    const std::wstring ini = station.root / L"ZorvBridge.ini";
    Lay(ini, c.settings);
    Lay(station.files.msConfig, c.msConfig);
    Lay(station.files.savedStock, c.savedStock);
    Lay(station.files.customSavedStock, c.customSavedStock);
    Lay(station.files.customConfig, c.customConfig);
    // Workstation leaves this path unset, so it is given here, before the status is read. The file
    // lies in the root, beside the two configuration folders, and so does not count among the
    // names compared below.
    station.files.memoryFile = station.root / L"Customizations.sha256";
    Lay(station.files.memoryFile, c.memory);
    // Taken after the whole layout and before the status is read, so that a difference can only
    // come from the reading.
    const std::set<std::wstring> names = station.Names();
    const SettingsFileAt settings(ini);

    const workstation_report::Status status = workstation_report::ReadStatus(true, station.files);

    // The same order as the holds of a row: the index printed on a failure, 0 to 3, counts through
    // these four.
    const Holds holds[] = {status.msConfig.holds, status.savedStock.holds, status.customSavedStock.holds,
                           status.customConfig.holds};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(holds[i], c.holds[i]) << "file " << i;
    EXPECT_EQ(status.verdict, c.verdict);
    // For a row with an empty part this passes whatever the reason is; the next check catches a
    // reason where there should be none.
    EXPECT_NE(status.reason.find(c.reason), std::wstring::npos)
        << std::string(status.reason.begin(), status.reason.end());
    // Holds in both directions: On and Off come without a reason, and any other verdict must give
    // one.
    EXPECT_EQ(status.reason.empty(), c.verdict == Verdict::On || c.verdict == Verdict::Off);
    // Compares the names in the two configuration folders, so a file added, removed or renamed
    // there shows up; the contents are not compared.
    EXPECT_EQ(station.Names(), names) << "a status changes nothing";
}

// Makes one test of each row, numbered from 0 in the order of the table, so a row inserted in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(States, StatusTest, ::testing::ValuesIn(kStatusCases));

TEST(StatusReportTest, ListsLeftoversAndBackupsAndEscapesTheJson) {
    config_workstation::Workstation station;
    station.SwitchedOn();
    const std::wstring ini = station.root / L"ZorvBridge.ini";
    WriteBytes(ini, "[Configuration Status]\r\nStatus=ON\r\n");
    const SettingsFileAt settings(ini);
    // Two names that a copy leaves behind, one in each folder: a temporary file, and a
    // configuration file moved aside under "zrv-" and its own name.
    WriteBytes(station.cad() + L"\\zrv1A2B.tmp", "half a copy");
    WriteBytes(station.custom() + L"\\zrv-amsconfig.cfg", kStock);
    // Begins with zrv- too, but what follows is no configuration file's name, so it must not be
    // listed as a leftover.
    WriteBytes(station.cad() + L"\\zrv-unrelated.txt", "someone else's");
    CreateDirectoryW(station.files.backupFolder.c_str(), nullptr);
    WriteBytes(station.files.backupFolder + L"\\msconfig.cfg.2026-12-15-083012.bak", kStock);
    // Lies among the backups without a backup's name, so the count below must stay at 1.
    WriteBytes(station.files.backupFolder + L"\\notes.txt", "not a backup");

    const workstation_report::Status status = workstation_report::ReadStatus(true, station.files);

    // The vectors are compared in order: MicroStation's folder comes first, then the
    // customization's.
    EXPECT_EQ(status.leftovers, (std::vector<std::wstring>{station.cad() + L"\\zrv1A2B.tmp",
                                                           station.custom() + L"\\zrv-amsconfig.cfg"}));
    EXPECT_EQ(status.keptBackups, 1u);
    EXPECT_EQ(status.verdict, Verdict::On);

    const std::wstring json = workstation_report::StatusJson(status, L"SEAT\"7\u00e9\u20ac", L"1.0.0");
    // rfind with position 0 can match at the very beginning only, so this asks whether the text
    // starts with these words.
    EXPECT_EQ(
        json.rfind(L"{\"computer\":\"SEAT\\\"7\\u00e9\\u20ac\",\"version\":\"1.0.0\",\"setUp\":true,", 0), 0u)
        << std::string(json.begin(), json.end());
    // JSON doubles a backslash, so the expected path is built the same way: C:\a becomes C:\\a.
    std::wstring escapedPath;
    for (wchar_t c : station.files.msConfig)
        escapedPath += c == L'\\' ? std::wstring(L"\\\\") : std::wstring(1, c);
    EXPECT_NE(json.find(L"\"msConfig\":{\"path\":\"" + escapedPath + L"\",\"holds\":\"customization\"}"),
              std::wstring::npos);
    EXPECT_NE(json.find(L"\"keptBackups\":1,"), std::wstring::npos);
    // The closing brace is part of the text: reason and note are null, not left out, and they end
    // the object.
    EXPECT_NE(json.find(L"\"verdict\":\"ON\",\"reason\":null,\"note\":null}"), std::wstring::npos);
    EXPECT_EQ(json.find(L'\n'), std::wstring::npos);
}

// check proves a replace in each folder a switch writes, as a copy makes it: it warns where a
// volume makes no hard links, so that no switch there is whole at every moment, and fails where
// a link is refused on a volume that makes them, naming the folder and the reason.
TEST(CheckReportTest, ProvesTheOneRenameReplaceInEachFolder) {
    // linkError is what making the hard link fails with; 0 lets it succeed.
    struct Case {
        DWORD linkError;
        workstation_report::Level level;
        const wchar_t* words;
    };
    const Case cases[] = {
        {0, workstation_report::Level::Ok, L"Files can be created and replaced in "},
        {ERROR_INVALID_FUNCTION, workstation_report::Level::Warning, L"but not whole at every moment"},
        {ERROR_ACCESS_DENIED, workstation_report::Level::Failed, L"Files cannot be created or replaced in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linkError);
        config_workstation::Workstation station;
        station.SwitchedOn();
        const std::wstring ini = station.root / L"ZorvBridge.ini";
        WriteBytes(ini, "[Configuration Status]\r\nStatus=ON\r\n");
        const SettingsFileAt settings(ini);
        const std::set<std::wstring> names = station.Names();
        // Asked at the steps of a replace: a number other than 0 makes that step fail with it. The
        // path is ignored, so links fail in both folders alike. It refers to c, and goes at the
        // end of the turn, before the next case.
        StepFaults faults([&](file_replace::Step step, const std::wstring&) -> DWORD {
            return step == file_replace::Step::LinkOld ? c.linkError : 0;
        });
        const std::vector<workstation_report::CheckItem> items =
            workstation_report::Check(true, station.files);
        // Takes the first item that names MicroStation's folder and has the expected words; the
        // folder is asked for because the other one gets an item of its own.
        const auto about =
            std::find_if(items.begin(), items.end(), [&](const workstation_report::CheckItem& item) {
                return item.what.find(station.cad()) != std::wstring::npos &&
                       item.what.find(c.words) != std::wstring::npos;
            });
        const std::wstring text = workstation_report::CheckText(items);
        // Must stop the test when nothing was found, as the next line reads through the iterator.
        // The whole report is printed to show what was said instead.
        ASSERT_NE(about, items.end()) << std::string(text.begin(), text.end());
        EXPECT_EQ(about->level, c.level);
        // The trial files must be gone after a refused link as well, not just after a replace that
        // worked.
        EXPECT_EQ(station.Names(), names) << "a check leaves nothing behind";
    }
}
