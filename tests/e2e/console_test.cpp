// The console companion, ZorvBridgeOnOff.com, as a script runs it: its output redirected, its
// exit code read, and the workstation's files and record compared byte for byte.
#include "console_run.h"
#include "remote_app.h"
#include "workstation.h"

#include "support/switch_lock_hold.h"
#include "window/main_window_ids.h"
#include "version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace workstation::laid_out;

namespace {

// Two macros are needed because # does not expand its argument. ZORV_NUMBER expands the constant
// first and ZORV_TEXT then quotes the result; ZORV_TEXT alone would give the constant's name as
// text.
#define ZORV_TEXT(x) #x
#define ZORV_NUMBER(x) ZORV_TEXT(x)
// This build's version, from the build's constants: major.minor.patch.
constexpr char kVersionLine[] = "ZorvBridgeOnOff " ZORV_NUMBER(ZORV_VERSION_MAJOR) "." ZORV_NUMBER(
    ZORV_VERSION_MINOR) "." ZORV_NUMBER(ZORV_VERSION_PATCH) "\r\n";
// The CheckReady row looks for this whole line, so that row passes only where the event source is
// not registered. It is a warning and not a failure: the same row expects exit code 0.
constexpr char kEventSourceMissing[] =
    "warning  The event source \"ZORV Bridge On-Off\" is missing in the Application log: switches still "
    "write "
    "their events, but Event Viewer shows them without their sentences: install the program's package, which "
    "registers it\r\n";
// 57 bytes long: 39 characters and a line end, then 14 and a line end. The Versions rows expect
// that size in the listing, so a change of this text must be carried over to them.
constexpr char kUpdatedStock[] = "# stand-in stock configuration, updated\r\nDEMO = stock 2\r\n";

// One row of the verb table. The arrange step builds the workstation, the arguments are run once,
// and the remaining fields say what must be true afterwards.
struct VerbCase {
    const char* name;
    std::function<void()> arrange;
    const wchar_t* arguments;
    DWORD exitCode;
    std::vector<const char*> out; // parts of standard output
    std::vector<const char*> err; // parts of standard error; empty: nothing there
    // True compares a snapshot from before the run with one from after it. False only leaves that
    // comparison out; the change itself is then pinned by the four fields below.
    bool nothingChanges;
    const wchar_t* status; // the record afterwards
    const char* msConfig;
    const char* savedStock;
    const char* customSavedStock;
};

// GoogleTest finds this by the argument's type and prints the case's name in its messages, where
// it would otherwise dump the bytes of the struct.
void PrintTo(const VerbCase& c, std::ostream* out) {
    *out << c.name;
}

class ConsoleVerbs : public ::testing::TestWithParam<VerbCase> {};

// After the reset alone the program finds no C:\Zorv folder, so the rows that start here expect
// "not set up", with exit code 5 from status, on and check.
void NotSetUp() {
    workstation::Reset();
}

// The record says ON while msconfig.cfg holds a newer stock file, which is neither the
// customization nor the saved stock copy. Status calls such a file "other", and OFF has to keep it
// in the Backup folder before putting the saved copy back.
void UpdatedWhileOn() {
    SwitchedOn("ON");
    workstation::WriteFile(kMsConfig, kUpdatedStock);
}

// Standard leaves no amsconfig.cfg in either folder, so once the customization is written over
// msconfig.cfg no stock content is left to go back to. OFF must then refuse and leave the record
// at ON.
void NoSavedCopy() {
    Standard("ON");
    workstation::WriteFile(kMsConfig, kCustom);
}

// With KVmsconfig.cfg gone, ON has nothing to install: it must fail with code 1 before it has
// changed a file, and check must report the missing file with code 4.
void WithoutTheCustomizationsFile() {
    Standard("OFF");
    DeleteFileW(kCustomConfig);
}

// Differs from kCustom, so after it is shipped the installed msconfig.cfg no longer equals the
// customization's own file, and status has to call it an earlier customization.
constexpr char kRelease2[] = "# stand-in customization, its next release\r\nDEMO = zorv-bridge 2\r\n";

// Switched ON by the program itself, then a new release of the customization shipped.
void NewReleaseWhileOn() {
    Standard("OFF");
    // A failed ASSERT returns from this helper only. The test that called it still goes on, and
    // reports its own failures after this one.
    ASSERT_EQ(RunConsole(L"on").exitCode, 0u);
    // The system time can move in ticks of about 16 ms. The pause gives the new release a write
    // time later than those of the run before it.
    Sleep(20);
    workstation::WriteFile(kCustomConfig, kRelease2);
}

// The second ON replaces the first release with kRelease2. The OFF that follows must still give
// kStock back, which shows that taking a release does not overwrite the saved stock copy with the
// earlier customization.
void NewReleaseTaken() {
    NewReleaseWhileOn();
    ASSERT_EQ(RunConsole(L"on").exitCode, 0u);
}

// Puts two files in the Backup folder, of which only the first is named as a kept version is. The
// listing must show that one with its 57 bytes, and a restore of notes.txt must be refused with
// code 2.
void WithKeptVersions() {
    Standard("OFF");
    workstation::MakeFolder(L"C:\\Zorv\\Bridge\\Backup");
    workstation::WriteFile(L"C:\\Zorv\\Bridge\\Backup\\msconfig.cfg.2026-12-01-080000.bak", kUpdatedStock);
    workstation::WriteFile(L"C:\\Zorv\\Bridge\\Backup\\notes.txt", "not a version");
}

} // namespace

// Runs one row: arrange, snapshot, run, compare. The snapshot has to come after the arrange step,
// since some of those steps run the program themselves and would otherwise show up as changes of
// the verb under test.
TEST_P(ConsoleVerbs, ExitCodeWordsFilesAndRecord) {
    const VerbCase& c = GetParam();
    c.arrange();
    const std::string before = workstation::Snapshot();

    const ConsoleRun run = RunConsole(c.arguments);

    EXPECT_EQ(run.exitCode, c.exitCode) << "out:\n" << run.out << "\nerr:\n" << run.err;
    // Each part is searched for from the start of the text, so neither the order of the parts nor
    // the text between them is checked. Where a line's start or end matters, the row includes its
    // spaces or its \r\n.
    for (const char* part : c.out)
        EXPECT_NE(run.out.find(part), std::string::npos) << "\"" << part << "\" missing in:\n" << run.out;
    for (const char* part : c.err)
        EXPECT_NE(run.err.find(part), std::string::npos) << "\"" << part << "\" missing in:\n" << run.err;
    // With no parts listed, standard error must be empty. The reverse is not checked: a row with
    // an empty list for standard output accepts whatever is printed there.
    if (c.err.empty()) {
        EXPECT_EQ(run.err, "");
    }
    EXPECT_FALSE(run.windowSeen) << "the console companion never opens a window";
    if (c.nothingChanges) {
        EXPECT_EQ(workstation::Snapshot(), before);
    }
    // These four hold for rows that change nothing as well. There they also confirm that the
    // arrange step built the state which the row names.
    EXPECT_EQ(StatusRecord(), c.status);
    EXPECT_EQ(Content(kMsConfig), c.msConfig);
    EXPECT_EQ(Content(kSavedStock), c.savedStock);
    EXPECT_EQ(Content(kCustomSavedStock), c.customSavedStock);
}

// Each row: name, workstation, arguments, exit code, parts of standard output and of standard
// error, nothing may change, then the record and msconfig / saved stock / customization's saved
// stock. Aligned by hand, one row a case, so that the columns read as a table.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Verbs, ConsoleVerbs,
    ::testing::Values(
        VerbCase{"StatusOn", [] { SwitchedOn("ON"); }, L"status", 0,
                 {"Status record:               ON  C:\\Zorv\\Bridge\\ZorvBridge.ini\r\n",
                  "MicroStation's file:         customization  C:\\Bentley\\Program\\MicroStation\\config\\msconfig.cfg\r\n",
                  "Saved stock copy:            stock  C:\\Bentley\\Program\\MicroStation\\config\\amsconfig.cfg\r\n",
                  "Leftovers of a killed run:   none\r\n", "Kept backups:                0  C:\\Zorv\\Bridge\\Backup\r\n",
                  "Verdict:                     ON\r\n"}, {},
                 true, L"ON", kCustom, kStock, kStock},
        VerbCase{"StatusExpectOnWhenOn", [] { SwitchedOn("ON"); }, L"STATUS --expect on", 0, {"Verdict:                     ON"}, {},
                 true, L"ON", kCustom, kStock, kStock},
        VerbCase{"StatusExpectOffWhenOn", [] { SwitchedOn("ON"); }, L"status --expect OFF", 4, {"Verdict:                     ON"}, {},
                 true, L"ON", kCustom, kStock, kStock},
        VerbCase{"StatusExpectOffWhenOff", [] { Standard("OFF"); }, L"status --expect OFF", 0, {"Verdict:                     OFF"}, {},
                 true, L"OFF", kStock, kAbsent, kAbsent},
        VerbCase{"StatusExpectOffWhenUpdatedWhileOn", UpdatedWhileOn, L"status --expect OFF", 4,
                 {"MicroStation's file:         other", "Verdict:                     out of step: the record says ON, but "
                  "MicroStation's configuration file is not the customization's"}, {},
                 true, L"ON", kUpdatedStock, kStock, kStock},
        VerbCase{"StatusJsonOutOfStep", [] { SwitchedOn("OFF"); }, L"status --json", 0,
                 {"\"setUp\":true,", "\"record\":\"OFF\",", "\"msConfig\":{\"path\":\"C:\\\\Bentley\\\\Program\\\\MicroStation"
                  "\\\\config\\\\msconfig.cfg\",\"holds\":\"customization\"}", "\"verdict\":\"out of step\",\"reason\":\"the record "
                  "says OFF, but MicroStation's configuration file is the customization's\",\"note\":null}\r\n"}, {},
                 true, L"OFF", kCustom, kStock, kStock},
        VerbCase{"StatusNotSetUp", NotSetUp, L"status --expect OFF", 5,
                 {"Verdict:                     not set up (You don't have the ZORV folder setup)"}, {},
                 true, kNoFile, kAbsent, kAbsent, kAbsent},
        VerbCase{"StatusJsonNotSetUp", NotSetUp, L"status --json", 5,
                 {"\"setUp\":false,\"verdict\":\"not set up\",\"reason\":\"You don't have the ZORV folder setup\""}, {},
                 true, kNoFile, kAbsent, kAbsent, kAbsent},
        VerbCase{"OnWhenOff", [] { Standard("OFF"); }, L"on", 0,
                 {"The ZORV Bridge MicroStation Customization is currently active\r\n"}, {},
                 false, L"ON", kCustom, kStock, kStock},
        VerbCase{"OnAsTheFirstChoice", [] { Standard(nullptr); }, L"ON", 0,
                 {"The ZORV Bridge MicroStation Customization is currently active\r\n"}, {},
                 false, L"ON", kCustom, kStock, kStock},
        VerbCase{"OffWhenOn", [] { SwitchedOn("ON"); }, L"off", 0,
                 {"The ZORV Bridge MicroStation Customization is currently not active\r\n"}, {},
                 false, L"OFF", kStock, kStock, kStock},
        VerbCase{"OffWhenUpdatedWhileOnKeepsTheUpdate", UpdatedWhileOn, L"off", 0,
                 {"The ZORV Bridge MicroStation Customization is currently not active\r\n",
                  "Its content was kept in\r\nC:\\Zorv\\Bridge\\Backup\\msconfig.cfg."}, {},
                 false, L"OFF", kStock, kStock, kStock},
        VerbCase{"OffWithNoSavedCopy", NoSavedCopy, L"off", 1, {},
                 {"No saved copy of MicroStation's own configuration file (amsconfig.cfg) exists",
                  "(555) 555-0147", "The setting stays ON.\r\n"},
                 true, L"ON", kCustom, kAbsent, kAbsent},
        VerbCase{"OnWithoutTheCustomizationsFile", WithoutTheCustomizationsFile, L"on", 1, {},
                 {"C:\\Zorv\\Bridge\\Graphics\\config\\KVmsconfig.cfg", "The setting was left as it was.\r\n"},
                 true, L"OFF", kStock, kAbsent, kAbsent},
        VerbCase{"OnNotSetUp", NotSetUp, L"on", 5, {}, {"You don't have the ZORV folder setup\r\n"},
                 true, kNoFile, kAbsent, kAbsent, kAbsent},
        VerbCase{"StatusExpectOnWithANewReleaseWaiting", NewReleaseWhileOn, L"status --expect ON", 4,
                 {"MicroStation's file:         earlier customization  C:\\Bentley\\Program\\MicroStation\\config\\msconfig.cfg\r\n",
                  "Verdict:                     out of step: the record says ON, and MicroStation's configuration file holds an "
                  "earlier release of the customization: ON takes the new release\r\n"}, {},
                 true, L"ON", kCustom, kStock, kStock},
        VerbCase{"StatusJsonWithANewReleaseWaiting", NewReleaseWhileOn, L"status --json", 0,
                 {"\"holds\":\"earlier customization\"}", "\"verdict\":\"out of step\""}, {},
                 true, L"ON", kCustom, kStock, kStock},
        VerbCase{"OnTakesANewRelease", NewReleaseWhileOn, L"on", 0,
                 {"The ZORV Bridge MicroStation Customization is currently active\r\n",
                  "The ZORV Bridge MicroStation Customization was updated: MicroStation's configuration file held an "
                  "earlier release of it, and now holds the new release.",
                  "The earlier release was kept in\r\nC:\\Zorv\\Bridge\\Backup\\msconfig.cfg."}, {},
                 false, L"ON", kRelease2, kStock, kStock},
        VerbCase{"OffAfterANewReleaseGivesTheStockFileBack", NewReleaseTaken, L"off", 0,
                 {"The ZORV Bridge MicroStation Customization is currently not active\r\n"}, {},
                 false, L"OFF", kStock, kStock, kStock},
        VerbCase{"OnWhatIf", [] { Standard("OFF"); }, L"on --what-if", 0,
                 {"What \"on\" would do now (nothing is changed):\r\n"
                  "  copy C:\\Bentley\\Program\\MicroStation\\config\\msconfig.cfg\r\n"
                  "    to C:\\Bentley\\Program\\MicroStation\\config\\amsconfig.cfg\r\n"
                  "  copy C:\\Bentley\\Program\\MicroStation\\config\\amsconfig.cfg\r\n"
                  "    to C:\\Zorv\\Bridge\\Graphics\\config\\amsconfig.cfg\r\n"
                  "  copy C:\\Zorv\\Bridge\\Graphics\\config\\KVmsconfig.cfg\r\n"
                  "    to C:\\Bentley\\Program\\MicroStation\\config\\msconfig.cfg\r\n"
                  "  record Status=ON in C:\\Zorv\\Bridge\\ZorvBridge.ini\r\n"
                  "Then it would say:\r\nThe ZORV Bridge MicroStation Customization is currently active\r\n"}, {},
                 true, L"OFF", kStock, kAbsent, kAbsent},
        VerbCase{"OnWhatIfWithANewReleaseWaiting", NewReleaseWhileOn, L"on --what-if", 0,
                 {"  keep in C:\\Zorv\\Bridge\\Backup: C:\\Bentley\\Program\\MicroStation\\config\\msconfig.cfg\r\n"
                  "  copy C:\\Zorv\\Bridge\\Graphics\\config\\KVmsconfig.cfg\r\n"
                  "    to C:\\Bentley\\Program\\MicroStation\\config\\msconfig.cfg\r\n",
                  "was updated"}, {},
                 true, L"ON", kCustom, kStock, kStock},
        VerbCase{"OffWhatIfWithNoSavedCopy", NoSavedCopy, L"off --what-if", 1,
                 {"It would fail, with exit code 1:\r\nNo saved copy of MicroStation's own configuration file"}, {},
                 true, L"ON", kCustom, kAbsent, kAbsent},
        VerbCase{"Versions", WithKeptVersions, L"versions", 0,
                 {"Kept versions in C:\\Zorv\\Bridge\\Backup, oldest first:\r\n\r\nmsconfig.cfg.2026-12-01-080000.bak\r\n"
                  "    from:  C:\\Bentley\\Program\\MicroStation\\config\\msconfig.cfg\r\n    kept:  ",
                  "    size:  57 bytes\r\n    now:   other\r\n"}, {},
                 true, L"OFF", kStock, kAbsent, kAbsent},
        VerbCase{"VersionsJson", WithKeptVersions, L"versions --json", 0,
                 {"{\"backupFolder\":\"C:\\\\Zorv\\\\Bridge\\\\Backup\",\"versions\":[{\"name\":\"msconfig.cfg.2026-12-01-080000.bak\","
                  "\"from\":\"C:\\\\Bentley\\\\Program\\\\MicroStation\\\\config\\\\msconfig.cfg\",\"kept\":\"",
                  "\",\"size\":57,\"now\":\"other\"}]}\r\n"}, {},
                 true, L"OFF", kStock, kAbsent, kAbsent},
        VerbCase{"RestoreAVersion", WithKeptVersions, L"restore msconfig.cfg.2026-12-01-080000.bak", 0,
                 {"C:\\Zorv\\Bridge\\Backup\\msconfig.cfg.2026-12-01-080000.bak\r\nwas put back over\r\n"
                  "C:\\Bentley\\Program\\MicroStation\\config\\msconfig.cfg\r\n"
                  "What it held before was kept in\r\nC:\\Zorv\\Bridge\\Backup\\msconfig.cfg.",
                  "Verdict:                     OFF\r\n", "The record and the files agree: there is nothing to switch.\r\n"}, {},
                 false, L"OFF", kUpdatedStock, kAbsent, kAbsent},
        VerbCase{"RestoreAPath", WithKeptVersions, L"restore ..\\Graphics\\config\\KVmsconfig.cfg", 2, {},
                 {"\"..\\Graphics\\config\\KVmsconfig.cfg\" is no kept version in C:\\Zorv\\Bridge\\Backup", "Nothing was changed."},
                 true, L"OFF", kStock, kAbsent, kAbsent},
        VerbCase{"RestoreNoVersion", WithKeptVersions, L"restore notes.txt", 2, {}, {"\"notes.txt\" is no kept version"},
                 true, L"OFF", kStock, kAbsent, kAbsent},
        VerbCase{"CheckReady", [] { SwitchedOn("ON"); }, L"check", 0,
                 {"ok       The office folder C:\\Zorv\\ exists\r\n",
                  "ok       The settings file C:\\Zorv\\Bridge\\ZorvBridge.ini can be written\r\n",
                  "ok       Files can be created and replaced in C:\\Bentley\\Program\\MicroStation\\config\r\n",
                  "ok       No links on the paths a switch uses\r\n",
                  kEventSourceMissing}, {},
                 true, L"ON", kCustom, kStock, kStock},
        VerbCase{"CheckWithoutTheCustomizationsFile", WithoutTheCustomizationsFile, L"check", 4,
                 {"failed   The customization's configuration file C:\\Zorv\\Bridge\\Graphics\\config\\KVmsconfig.cfg is missing: "}, {},
                 true, L"OFF", kStock, kAbsent, kAbsent},
        VerbCase{"CheckNoSavedCopyWhileOn", NoSavedCopy, L"check", 4,
                 {"failed   No saved stock copy (amsconfig.cfg) is there, and the customization is installed: "}, {},
                 true, L"ON", kCustom, kAbsent, kAbsent},
        VerbCase{"CheckLeftovers", [] { SwitchedOn("ON"); workstation::WriteFile(L"C:\\Zorv\\Bridge\\Graphics\\config\\zrv1A2B.tmp", "half"); },
                 L"check", 0, {"warning  1 leftover(s) of a killed run, such as C:\\Zorv\\Bridge\\Graphics\\config\\zrv1A2B.tmp"}, {},
                 true, L"ON", kCustom, kStock, kStock},
        VerbCase{"CheckNotSetUp", NotSetUp, L"check", 5, {"failed   The office folder C:\\Zorv\\ is missing: "}, {},
                 true, kNoFile, kAbsent, kAbsent, kAbsent},
        VerbCase{"Version", NotSetUp, L"--version", 0, {kVersionLine}, {},
                 true, kNoFile, kAbsent, kAbsent, kAbsent},
        VerbCase{"Help", [] { SwitchedOn("ON"); }, L"/?", 0,
                 {"Usage:\r\n", "  0  done, or as expected\r\n", "  1  the switch failed",
                  "  2  usage error\r\n", "  3  another switch is running on this computer\r\n",
                  "  4  status --expect not met, or check found a failure\r\n", "  5  not set up (no C:\\Zorv folder)\r\n"}, {},
                 true, L"ON", kCustom, kStock, kStock},
        VerbCase{"NoVerb", [] { SwitchedOn("ON"); }, L"", 2, {}, {"No verb given.\r\n", "Exit codes:\r\n"},
                 true, L"ON", kCustom, kStock, kStock},
        VerbCase{"UnknownVerb", [] { SwitchedOn("ON"); }, L"switch-on", 2, {}, {"Unknown verb \"switch-on\".\r\n", "Usage:"},
                 true, L"ON", kCustom, kStock, kStock},
        VerbCase{"OptionOnASwitch", [] { SwitchedOn("ON"); }, L"off --json", 2, {}, {"\"off\" takes no options"},
                 true, L"ON", kCustom, kStock, kStock},
        VerbCase{"ExpectWithoutAState", [] { SwitchedOn("ON"); }, L"status --expect", 2, {}, {"--expect needs ON or OFF"},
                 true, L"ON", kCustom, kStock, kStock},
        VerbCase{"ExpectAnotherState", [] { SwitchedOn("ON"); }, L"status --expect maybe", 2, {},
                 {"--expect takes ON or OFF, not \"maybe\"."}, true, L"ON", kCustom, kStock, kStock}),
    [](const ::testing::TestParamInfo<VerbCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(ConsoleEndToEnd, RedirectedOutputIsUtf8) {
    // SwitchedOn sets up the files first; the settings file is then overwritten with a record that
    // is neither ON nor OFF. Status shows such a record as it stands and still ends with code 0.
    SwitchedOn("ON");
    // A record in the settings file's ANSI code page with a letter outside ASCII: the status
    // shows it, so the bytes printed must be its UTF-8.
    workstation::WriteFile(workstation::kSettingsFile, "[Configuration Status]\r\nStatus=Bj\xf8rn\r\n");
    wchar_t wide[8] = {};
    // The expected text is made on the machine that runs the test, as the meaning of byte F8
    // depends on its ANSI code page. In code page 1252 it is the letter U+00F8, which is C3 B8 in
    // UTF-8. The -1 takes the terminator along: six wide characters, which fit in the eight.
    MultiByteToWideChar(CP_ACP, 0, "Bj\xf8rn", -1, wide, 8);
    char utf8[16] = {};
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, 16, nullptr, nullptr);
    // If both forms had the same bytes, the searches below would also pass for output printed in
    // the ANSI code page, and would prove nothing.
    ASSERT_STRNE(utf8, "Bj\xf8rn") << "the letter must differ between the two encodings";

    const ConsoleRun run = RunConsole(L"status");

    EXPECT_EQ(run.exitCode, 0u);
    // The path after the name shows that the record ends where it should, with no byte lost or
    // added by the conversion.
    EXPECT_NE(run.out.find(std::string("Status record:               ") + utf8 + "  C:\\Zorv"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(std::string("the record says ") + utf8 + ", but"), std::string::npos) << run.out;
    // MB_ERR_INVALID_CHARS makes the call return 0 at a byte sequence that is not UTF-8, so this
    // covers the whole output and not only the name. With no buffer given, the call only counts
    // the characters.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, run.out.data(),
                                  static_cast<int>(run.out.size()), nullptr, 0) > 0,
              true);
}

namespace {

// The names of the DLLs a program imports, read from its file.
std::vector<std::string> ImportedDlls(const std::wstring& path) {
    // The file is read as plain bytes and is not loaded as a module, so positions in the string
    // are file offsets. The addresses inside the image are relative to where it would be loaded,
    // and have to be converted before they are used here.
    const std::string image = workstation::ReadFile(path);
    // Gives a pointer to size bytes at a file offset, or null where they would reach past the end
    // of the file. The headers, the descriptors and the start of each name are fetched through it.
    auto at = [&](size_t offset, size_t size) {
        return offset + size <= image.size() ? image.data() + offset : nullptr;
    };
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(at(0, sizeof(IMAGE_DOS_HEADER)));
    if (!dos)
        return {};
    // e_lfanew is the file offset of the NT headers. They are read in their 64-bit layout, where
    // the data directories lie at other offsets than in a 32-bit program.
    const auto* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS64*>(at(dos->e_lfanew, sizeof(IMAGE_NT_HEADERS64)));
    if (!nt)
        return {};
    const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
    // Turns a load address into a file offset by finding the section that covers it. For a section
    // loaded at 0x3000 and stored at 0x1800, the address 0x3120 gives 0x120 + 0x1800 = 0x1920.
    auto fileOffset = [&](DWORD rva) -> size_t {
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i)
            if (rva >= sections[i].VirtualAddress &&
                rva < sections[i].VirtualAddress + sections[i].Misc.VirtualSize)
                return rva - sections[i].VirtualAddress + sections[i].PointerToRawData;
        // An address in no section gives the end of the file, where at() returns null for a size
        // of one or more. The callers therefore need no check of their own for this case.
        return image.size();
    };
    std::vector<std::string> names;
    // Only the ordinary import directory is read. A DLL that is delay-loaded or loaded by a call
    // at run time is not in it.
    const DWORD importsRva = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    // The import table has no count: it is a row of descriptors, one for each DLL, closed by one
    // whose fields are zero. The loop ends at that Name of 0, or at the end of the file.
    for (size_t offset = fileOffset(importsRva);; offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* import =
            reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(at(offset, sizeof(IMAGE_IMPORT_DESCRIPTOR)));
        if (!import || import->Name == 0)
            break;
        const char* name = at(fileOffset(import->Name), 1);
        // Only the first byte of the name was checked against the size. The copy still stops
        // inside the buffer, because a std::string keeps a zero byte after its last character.
        std::string lower = name ? name : "";
        // Windows compares DLL names without regard to case, and import tables spell them in
        // different ways, such as USER32.dll. In lower case the callers can compare them exactly.
        // The cast is there because tolower is undefined for a negative char.
        for (char& c : lower)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        names.push_back(lower);
    }
    return names;
}

} // namespace

TEST(ConsoleEndToEnd, CannotOpenAWindowOrABoxAtAll) {
    // Without user32 a program can make no window and show no box; the window's exe, read the
    // same way, shows the reading works.
    const std::vector<std::string> console = ImportedDlls(FolderOfThisProgram() + L"\\" + kConsoleName);
    // An empty list would satisfy the checks below without a single name having been read.
    ASSERT_FALSE(console.empty());
    for (const char* windowing : {"user32.dll", "comctl32.dll", "gdi32.dll"})
        EXPECT_EQ(std::count(console.begin(), console.end(), windowing), 0) << windowing;
    const std::vector<std::string> window = ImportedDlls(FolderOfThisProgram() + L"\\ZorvBridgeOnOff.exe");
    // The count is exactly one, as a DLL has one descriptor however many of its functions are
    // imported.
    EXPECT_EQ(std::count(window.begin(), window.end(), "user32.dll"), 1);
}

// The window is opened before the console switches, so what it shows is out of date by the time
// its button is pressed.
TEST(ConsoleEndToEnd, ASwitchFromTheConsoleWhileTheWindowIsOpenThenTheWindowsOwnPress) {
    Standard("OFF");
    RemoteApp app;
    HWND main = app.WaitForMainWindow();
    ASSERT_NE(main, nullptr);

    const ConsoleRun on = RunConsole(L"on");
    EXPECT_EQ(on.exitCode, 0u) << on.err;
    EXPECT_EQ(StatusRecord(), L"ON");
    EXPECT_EQ(Content(kMsConfig), kCustom);

    // The window still shows OFF as it opened; its OFF press decides from the files as they
    // are now and puts the stock file back.
    Click(GetDlgItem(main, IDC_FORM1_CMD_NO));
    // The press must end the program by itself; a message box would keep it open and fail here.
    ASSERT_TRUE(app.WaitForExit());
    EXPECT_EQ(StatusRecord(), L"OFF");
    EXPECT_EQ(Content(kMsConfig), kStock);
    // OFF puts the stock file back by copying, so both saved copies that the console's ON made are
    // still there afterwards.
    EXPECT_EQ(Content(kSavedStock), kStock);
    EXPECT_EQ(Content(kCustomSavedStock), kStock);
}

TEST(ConsoleEndToEnd, APressWaitsForOneInProgressAndThenSwitches) {
    Standard("OFF");
    // Declared outside the block so that the result outlives the lock's holder: the checks run
    // once the holder is gone.
    ConsoleRun run;
    {
        SwitchLockHold other(1500);
        run = RunConsole(L"on");
    }
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    // The hold begins before RunConsole starts its clock, so part of the 1500 ms is not in the
    // measured time. The bound of 1000 leaves room for that, and is still far longer than a run
    // that did not wait.
    EXPECT_GE(run.ms, 1000u) << "it waited for the other press";
    EXPECT_EQ(StatusRecord(), L"ON");
    EXPECT_EQ(Content(kMsConfig), kCustom);
}

TEST(ConsoleEndToEnd, APressInProgressForLongerThanTheWaitEndsWithCodeThreeAndChangesNothing) {
    Standard("OFF");
    const std::string before = workstation::Snapshot();
    ConsoleRun run;
    {
        // Held for longer than the 10 seconds the program waits, so the run has to give up while
        // the lock is still taken.
        SwitchLockHold other(12000);
        run = RunConsole(L"on");
    }
    EXPECT_EQ(run.exitCode, 3u);
    // The lower bound shows that the run waited for nearly the whole 10 seconds. The upper one
    // shows that it ended before the 12 seconds of the hold were over, and so did not simply get
    // the lock late.
    EXPECT_GE(run.ms, 9500u);
    EXPECT_LT(run.ms, 12000u);
    EXPECT_EQ(run.out, "");
    // The message is compared whole, not in parts: a script's user sees these words and nothing on
    // standard output.
    EXPECT_EQ(run.err,
              "Another switch is running on this computer, and it did not end within 10 seconds. Nothing "
              "was changed: try again once it has ended.\r\n");
    EXPECT_EQ(workstation::Snapshot(), before);
}

namespace {

// Another program reads msconfig.cfg around a press, as a virus scanner, an indexer or a backup
// agent does: it opens the file when the press starts, sharing what the row says, and at its
// release reads through its own handle what it has open, then lets go.
class Reader {
  public:
    // The share argument is what this handle lets others do while it is open. Without
    // FILE_SHARE_DELETE, for instance, the file cannot be renamed or replaced until the handle is
    // closed.
    Reader(DWORD share, DWORD releaseAfterMs)
        : releaseAfterMs_(releaseAfterMs),
          file_(CreateFileW(kMsConfig, GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) {
        // The thread is started in the body, when each member has been initialized, since Run uses
        // them through this pointer. If the file could not be opened there is no thread, Finish
        // returns an empty text, and the test's comparison of the content fails.
        if (file_ != INVALID_HANDLE_VALUE)
            thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    // The thread writes into this object, so the object must not go away before the thread has
    // ended.
    ~Reader() { Finish(); }
    // A copy would share the thread's handle and close it a second time, while the thread went on
    // writing into the first object.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Waits for the release; what the holder read through its handle then.
    const std::string& Finish() {
        // Clearing the handle lets Finish be called again: the destructor's call after an explicit
        // one returns at once. Waiting first also means that read_ is not looked at while the
        // thread may still be filling it.
        if (thread_) {
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
            thread_ = nullptr;
        }
        return read_;
    }

  private:
    static DWORD WINAPI Run(void* self) {
        auto* reader = static_cast<Reader*>(self);
        Sleep(reader->releaseAfterMs_);
        // Nothing was read through this handle before, so the read starts at the first byte. It
        // takes at most 256 bytes, which the test files must not exceed if the comparison is to
        // hold. If it fails, got stays 0 and the text is empty.
        char bytes[256] = {};
        DWORD got = 0;
        ::ReadFile(reader->file_, bytes, sizeof(bytes), &got, nullptr);
        reader->read_.assign(bytes, got);
        // This ends the hold: from here on a press that is still trying can replace the file.
        CloseHandle(reader->file_);
        return 0;
    }

    DWORD releaseAfterMs_;
    HANDLE file_;
    HANDLE thread_ = nullptr;
    std::string read_;
};

// The program's own names beside msconfig.cfg.
std::vector<std::wstring> NamesOfOursBesideMsConfig() {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    // The temporary files of a switch have names such as zrv1A2B.tmp, so one that was left behind
    // would be found by this pattern.
    HANDLE search = FindFirstFileW(L"C:\\Bentley\\Program\\MicroStation\\config\\zrv*", &found);
    // No match is reported as an invalid handle, which is the result the test hopes for: an empty
    // list.
    if (search == INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFileW has already filled in the first name, so it is stored before the next one is
    // asked for.
    do
        names.push_back(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// What a press told and did while a reader held msconfig.cfg.
struct HeldPress {
    std::wstring told; // the error box's text, or the console's standard error
    // Set by a press from the console only. For the window it stays 0, and the test expects 0
    // there even when the press fails.
    DWORD exitCode = 0;
    std::string readerRead;
    // False if the window did not appear or the program did not end after the press. The console
    // path leaves it true.
    bool ended = true;
};

// Makes one press, by the console program or by the window's button, while a Reader holds
// msconfig.cfg. The caller says through boxDue whether an error box is to be expected; the console
// path has no use for it.
HeldPress PressWhileHeld(bool on, bool console, DWORD share, DWORD holdMs, bool boxDue) {
    HeldPress press;
    if (console) {
        // The file is held before the program starts, so the start-up time counts against the hold
        // as well. The short hold of 150 ms may be partly over when the switch begins.
        Reader reader(share, holdMs);
        const ConsoleRun run = RunConsole(on ? L"on" : L"off");
        press.exitCode = run.exitCode;
        // Each byte becomes one wide character. That is enough to find the path and the error
        // sentence, which are plain ASCII.
        press.told = std::wstring(run.err.begin(), run.err.end());
        press.readerRead = reader.Finish();
        return press;
    }
    // The window is opened before the Reader, so that its start-up does not use up the hold: the
    // time runs from just before the click.
    RemoteApp app;
    HWND main = app.WaitForMainWindow();
    if (!main)
        return {L"", 0, "", false};
    Reader reader(share, holdMs);
    Click(GetDlgItem(main, on ? IDC_FORM1_CMD_YES : IDC_FORM1_CMD_NO));
    // The box is waited for only where one is due, which spares the other presses the wait. A box
    // that was not expected stays open, and then WaitForExit reports that the program did not end.
    if (boxDue) {
        if (HWND box = app.WaitForMessageBox()) {
            press.told = ReadMessageBox(box).text;
            PressOk(box);
        }
    }
    press.ended = app.WaitForExit();
    // The reader may hold the file for longer than the program runs, so its text is fetched last,
    // by waiting for its thread.
    press.readerRead = reader.Finish();
    return press;
}

} // namespace

// msconfig.cfg held by another program through ON and OFF, from the window and the console, for
// each sharing a reader may ask for, shorter than the press's wait and longer. A reader that
// shares reading and deletion does not stop the switch; any other stops it only while it holds
// the file past the wait (one that does not share reading keeps the press from comparing the
// file, which stops it as surely), and then the press says that the file is in use and changes
// nothing. Either way the reader's open file is never written into, msconfig.cfg is one whole
// version, the record matches it, and nothing of the program's is left beside it.
TEST(HeldEndToEnd, AFileHeldByAReaderIsReplacedWholeOrLeftAsItWas) {
    struct Share {
        const char* name;
        DWORD share;
    };
    // Five ways of sharing, with two hold times, two programs and two directions, make 40 presses
    // in one test.
    const Share shares[] = {
        {"none", 0},
        {"read", FILE_SHARE_READ},
        {"read and write", FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"read, write and delete", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
        {"delete", FILE_SHARE_DELETE}};
    constexpr DWORD kReadAndDelete = FILE_SHARE_READ | FILE_SHARE_DELETE;
    for (const bool on : {true, false})
        for (const bool console : {false, true})
            for (const Share& share : shares)
                for (const DWORD holdMs : {150ul, 2500ul}) {
                    // Added to the message of each failure in this pass; without it a failure
                    // would not tell which of the combinations it belongs to.
                    SCOPED_TRACE(std::string(on ? "ON" : "OFF") +
                                 (console ? " from the console" : " from the window") + ", held sharing " +
                                 share.name + " for " + std::to_string(holdMs) + " ms");
                    // Each pass starts from the opposite state, built anew, so that a press which
                    // did nothing cannot look like one that worked.
                    if (on)
                        Standard("OFF");
                    else
                        SwitchedOn("ON");
                    // Works out whether the press should succeed. Sharing only reading lacks the
                    // delete bit, so it depends on the time: 150 ms is below 500 and the press
                    // outlasts it, 2500 ms is not and the press fails. Sharing reading and
                    // deletion succeeds with both times. The 500 only has to lie between the two
                    // holds.
                    const bool switches = (share.share & kReadAndDelete) == kReadAndDelete || holdMs < 500;
                    const HeldPress press = PressWhileHeld(on, console, share.share, holdMs, !switches);
                    // A failure here leaves the whole test and not just this pass, as the program
                    // may still be open and would disturb the next one.
                    ASSERT_TRUE(press.ended) << "a box where none was due keeps the program open";
                    // The reader opened the file before the press, so its handle must still give
                    // the content from then: stock before ON, the customization before OFF. New
                    // bytes here would mean that the file was written in place and not replaced.
                    EXPECT_EQ(press.readerRead, on ? kStock : kCustom)
                        << "the reader's open file was written into";
                    // The customization is expected when ON worked or when OFF failed, and in both
                    // cases switches equals on. ON that failed and OFF that worked give the stock
                    // file.
                    EXPECT_EQ(Content(kMsConfig), (switches == on) ? kCustom : kStock);
                    EXPECT_EQ(StatusRecord(), (switches == on) ? L"ON" : L"OFF");
                    EXPECT_TRUE(NamesOfOursBesideMsConfig().empty());
                    // Code 1 is the failed switch as the console reports it; the window's presses
                    // keep the 0 from HeldPress.
                    EXPECT_EQ(press.exitCode, console && !switches ? 1u : 0u);
                    const std::string told(press.told.begin(), press.told.end());
                    // Checked in both directions: a press that failed must name the file, and one
                    // that worked must not mention it.
                    EXPECT_EQ(press.told.find(kMsConfig) != std::wstring::npos, !switches) << told;
                    // 32 is the Windows code ERROR_SHARING_VIOLATION, which an open or a replace
                    // gets when another handle does not share the access it needs.
                    EXPECT_EQ(press.told.find(L"The file is being used by another program (error 32)") !=
                                  std::wstring::npos,
                              !switches)
                        << told;
                }
}
