/*
 * Runs the switch between the stock configuration file and the customization's one on a throwaway
 * workstation, and checks the bytes each step leaves behind. A table of cases drives one
 * parameterized test: a case arranges the files, the test switches on or off, then compares the
 * result, the file a failure names and the contents of three files with what the case says.
 * Separate tests cover what the table can't express: files held open by other handles, copied
 * attributes, large files, byte comparison, and the text of a failure report. The tests build
 * their own folders, except the last two, which check wording and paths without touching a file.
 */
#include "window/config_switch.h"
#include "window/switch_press.h"

#include "common/scoped_win.h"
#include "support/brief_file_hold.h"

#include "config_workstation.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <psapi.h>

#include <filesystem>
#include <functional>
#include <set>

using namespace config_switch;
using namespace config_workstation;

namespace {

// Differs from both the stock and the customization's bytes, so a case can tell whether a saved
// file was overwritten or left alone.
constexpr char kOlder[] = "# an older saved stock file\n";

// One row of the table: the starting state, the direction of the switch, and the state expected
// afterwards. Contents are compared as text, with kAbsent and kFolder standing for a path that
// holds no file or a folder.
struct PlanCase {
    // Also becomes the test's name in the suite, so it must be unique and made of letters and
    // digits.
    const char* name;
    // Changes the workstation before the switch; nullptr leaves it as built.
    std::function<void(Workstation&)> arrange;
    bool switchOn;
    const wchar_t* failingSource; // which file a failure names, by role; nullptr: no failure
    // Expected contents afterwards: msconfig, saved stock, customization's saved stock.
    const char* msConfig;
    const char* savedStock;
    const char* customSavedStock;
};

// Turns a path into a short word, so that the table can name a file without knowing the temporary
// folder. Full paths are compared because two of the files share the name amsconfig.cfg.
const wchar_t* Role(const ConfigFiles& files, const std::wstring& path) {
    if (path == files.msConfig)
        return L"msconfig";
    if (path == files.savedStock)
        return L"saved";
    if (path == files.customSavedStock)
        return L"custom saved";
    if (path == files.customConfig)
        return L"custom";
    // Matches no expectation in the table, so a failure naming an unexpected file shows up as a
    // mismatch.
    return L"?";
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PlanCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const PlanCase& c, std::ostream* out) {
    *out << c.name;
}

class PlanTest : public ::testing::TestWithParam<PlanCase> {};

// Replaces the file's attributes instead of adding to them. The file has to exist by then, which
// is why the cases write it first.
void MakeReadOnly(const std::wstring& path) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
}

} // namespace

TEST_P(PlanTest, CopiesInOrderAndStopsWholeAtTheFirstFailure) {
    const PlanCase& c = GetParam();
    Workstation w;
    // Calling an empty std::function throws, so cases without an arrangement skip the call.
    if (c.arrange)
        c.arrange(w);
    // Taken after the arrangement, so that files a case adds or removes count as the starting
    // state.
    const std::set<std::wstring> namesBefore = w.Names();
    const std::string customBefore = w.Content(w.files.customConfig);

    const PlanResult result = c.switchOn ? SwitchOn(w.files) : SwitchOff(w.files);
    const std::optional<CopyFailure>& failure = result.failure;
    EXPECT_EQ(result.end, c.failingSource ? Outcome::CopyFailed : Outcome::Switched);

    if (c.failingSource) {
        // Stops the test here when there is no failure, since the next lines dereference it.
        ASSERT_TRUE(failure.has_value());
        EXPECT_STREQ(Role(w.files, failure->source), c.failingSource);
        EXPECT_NE(failure->error, 0u);
    } else {
        // The streamed text is evaluated when the expectation fails, which is exactly when the
        // optional holds a value to dereference.
        EXPECT_FALSE(failure.has_value()) << DescribeCopyFailure(*failure).c_str();
    }
    EXPECT_EQ(w.Content(w.files.msConfig), c.msConfig);
    EXPECT_EQ(w.Content(w.files.savedStock), c.savedStock);
    EXPECT_EQ(w.Content(w.files.customSavedStock), c.customSavedStock);
    EXPECT_EQ(w.Content(w.files.customConfig), customBefore) << "a source is never changed";

    // No temporary file left behind, and nothing but the plan's own files added.
    std::set<std::wstring> allowed = namesBefore;
    // Both names are added because the switch may create them: a case can start without
    // msconfig.cfg, and the saved copies don't exist until a first switch.
    allowed.insert({L"msconfig.cfg", L"amsconfig.cfg"});
    for (const std::wstring& name : w.Names())
        EXPECT_TRUE(allowed.count(name)) << "left behind: " << name;
}

// Switching on copies msconfig to the saved stock, that to the customization's saved copy, and the
// customization over msconfig last; switching off copies the saved stock back. A failure names the
// source of the copy that stopped, and earlier copies stay. With a read-only customization's saved
// copy, the first copy succeeds (saved is kStock), the second fails naming "saved", and msconfig
// still holds kStock.
INSTANTIATE_TEST_SUITE_P(
    Plans, PlanTest,
    ::testing::Values(PlanCase{"OnWithEverythingInPlace", nullptr, true, nullptr, kCustom, kStock, kStock},
                      PlanCase{"OnReplacesAnOlderSavedStockFile",
                               [](Workstation& w) { WriteBytes(w.files.savedStock, kOlder); }, true, nullptr,
                               kCustom, kStock, kStock},
                      PlanCase{"OnWithoutMsConfigFailsAtTheFirstCopy",
                               [](Workstation& w) { DeleteFileW(w.files.msConfig.c_str()); }, true,
                               L"msconfig", kAbsent, kAbsent, kAbsent},
                      PlanCase{"OnWithoutTheCustomizationFolderCopiesNothing",
                               [](Workstation& w) {
                                   // The file goes first because RemoveDirectoryW refuses a folder
                                   // that isn't empty.
                                   DeleteFileW(w.files.customConfig.c_str());
                                   RemoveDirectoryW(w.custom().c_str());
                               },
                               true, L"custom", kStock, kAbsent, kAbsent},
                      PlanCase{"OnFailsAtTheSecondCopyWhenItsDestinationCannotBeMade",
                               [](Workstation& w) {
                                   // A folder where the customization's saved copy should go.
                                   CreateDirectoryW(w.files.customSavedStock.c_str(), nullptr);
                               },
                               true, L"saved", kStock, kStock, kFolder},
                      // Nothing is saved without the customization's file: MicroStation's file might be it.
                      PlanCase{"OnWithoutTheCustomizationsFileCopiesNothing",
                               [](Workstation& w) { DeleteFileW(w.files.customConfig.c_str()); }, true,
                               L"custom", kStock, kAbsent, kAbsent},
                      PlanCase{"OnWithoutTheCustomizationsFileKeepsTheSavedStockOverAnInstalledCustomization",
                               [](Workstation& w) {
                                   // msconfig holds the customization here, so saving it would
                                   // overwrite the one good stock copy. The failure names
                                   // "custom", not "msconfig", which shows that the missing file
                                   // is noticed before the first copy.
                                   WriteBytes(w.files.msConfig, kCustom);
                                   WriteBytes(w.files.savedStock, kStock);
                                   WriteBytes(w.files.customSavedStock, kStock);
                                   DeleteFileW(w.files.customConfig.c_str());
                               },
                               true, L"custom", kCustom, kStock, kStock},
                      PlanCase{"OnWithAReadOnlySavedStockFile",
                               [](Workstation& w) {
                                   WriteBytes(w.files.savedStock, kOlder);
                                   MakeReadOnly(w.files.savedStock);
                               },
                               true, L"msconfig", kStock, kOlder, kAbsent},
                      PlanCase{"OnWithAReadOnlyCustomizationCopy",
                               [](Workstation& w) {
                                   WriteBytes(w.files.customSavedStock, kOlder);
                                   MakeReadOnly(w.files.customSavedStock);
                               },
                               true, L"saved", kStock, kStock, kOlder},
                      PlanCase{"OnWithAReadOnlyMsConfig",
                               [](Workstation& w) { MakeReadOnly(w.files.msConfig); }, true, L"custom",
                               kStock, kStock, kStock},
                      PlanCase{"OnWithAReadOnlySourceStillSwitches",
                               [](Workstation& w) { MakeReadOnly(w.files.customConfig); }, true, nullptr,
                               kCustom, kStock, kStock},
                      PlanCase{"OnWhenMsConfigAlreadyHoldsTheCustomizationKeepsTheSavedStock",
                               [](Workstation& w) {
                                   // Copying msconfig as usual would put kCustom into both saved
                                   // files and lose the stock. The switch still counts as done,
                                   // since msconfig already holds what was asked for.
                                   WriteBytes(w.files.msConfig, kCustom);
                                   WriteBytes(w.files.savedStock, kStock);
                                   WriteBytes(w.files.customSavedStock, kStock);
                               },
                               true, nullptr, kCustom, kStock, kStock},
                      PlanCase{"OnWhenMsConfigAlreadyHoldsTheCustomizationAndNothingWasSaved",
                               [](Workstation& w) { WriteBytes(w.files.msConfig, kCustom); }, true, nullptr,
                               kCustom, kAbsent, kAbsent},
                      PlanCase{"OffPutsTheSavedStockBack",
                               [](Workstation& w) {
                                   // The customization's saved copy is never made here and stays
                                   // absent: switching off needs just the saved stock.
                                   WriteBytes(w.files.msConfig, kCustom);
                                   WriteBytes(w.files.savedStock, kStock);
                               },
                               false, nullptr, kStock, kStock, kAbsent},
                      PlanCase{"OffWithAReadOnlyMsConfigFails",
                               [](Workstation& w) {
                                   WriteBytes(w.files.msConfig, kCustom);
                                   WriteBytes(w.files.savedStock, kStock);
                                   MakeReadOnly(w.files.msConfig);
                               },
                               false, L"saved", kCustom, kStock, kAbsent}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

TEST(SwitchTest, OnThenOffRestoresTheStockBytesAndKeepsBothSavedCopies) {
    Workstation w;
    using namespace std::string_literals;
    // The s suffix keeps the NUL; a plain literal would end after the 6 bytes of "binary". The
    // NUL, the CR LF and the 0xFF byte would expose a copy that treats the file as text.
    const std::string stock = "binary\0stock\r\n\xff"s;
    WriteBytes(w.files.msConfig, stock);
    ASSERT_TRUE(SwitchOn(w.files).ok());
    ASSERT_TRUE(SwitchOff(w.files).ok());
    EXPECT_EQ(ReadBytes(w.files.msConfig), stock);
    EXPECT_EQ(ReadBytes(w.files.savedStock), stock);
    EXPECT_EQ(ReadBytes(w.files.customSavedStock), stock);
}

TEST(SwitchTest, AReadOnlySourceDoesNotMakeTheCopyReadOnly) {
    Workstation w;
    MakeReadOnly(w.files.customConfig);
    ASSERT_TRUE(SwitchOn(w.files).ok());
    // A missing file fails this too, because INVALID_FILE_ATTRIBUTES has every bit set.
    EXPECT_FALSE(GetFileAttributesW(w.files.msConfig.c_str()) & FILE_ATTRIBUTE_READONLY);
    // So the next switch can replace it again.
    EXPECT_TRUE(SwitchOff(w.files).ok());
    EXPECT_EQ(ReadBytes(w.files.msConfig), kStock);
}

TEST(SwitchTest, ADestinationHeldOpenByAnotherProgramIsLeftWhole) {
    Workstation w;
    // Open without any sharing, as a scanner or editor might hold it.
    ScopedFile held(
        CreateFileW(w.files.msConfig.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    const std::optional<CopyFailure> failure = SwitchOn(w.files).failure;
    ASSERT_TRUE(failure.has_value());
    // Has to come before the read below, which the exclusive handle would otherwise refuse as
    // well.
    held.reset();
    EXPECT_EQ(ReadBytes(w.files.msConfig), kStock);
    for (const std::wstring& name : w.Names())
        EXPECT_EQ(name.find(L".tmp"), std::wstring::npos);
}

TEST(SwitchTest, AFileHeldOnlyForAMomentDoesNotStopTheSwitch) {
    // A pointer to member picks the file to hold, so the same steps run once for a file being
    // replaced and once for one being read.
    struct Case {
        const char* name;
        std::wstring ConfigFiles::*held;
    };
    for (const Case& c :
         {Case{"destination", &ConfigFiles::msConfig}, Case{"source", &ConfigFiles::customConfig}}) {
        SCOPED_TRACE(c.name);
        Workstation w;
        std::optional<CopyFailure> failure;
        {
            // The file is still held when the switch begins, so a switch that gave up at the first
            // sharing error would fail here.
            BriefFileHold hold(w.files.*c.held, 150); // let go after 150 ms, as a scanner would
            ASSERT_TRUE(hold.held());
            failure = SwitchOn(w.files).failure;
        }
        EXPECT_FALSE(failure.has_value()) << DescribeCopyFailure(*failure);
        EXPECT_EQ(ReadBytes(w.files.msConfig), kCustom);
    }
}

// While msconfig is held, its bytes can't be compared with the customization's. If that counted as
// "different", the switch would go on to save msconfig, and kCustom would replace kStock in both
// saved files.
TEST(SwitchTest, AnInstalledCustomizationHeldForAMomentStillProtectsTheSavedStock) {
    Workstation w;
    WriteBytes(w.files.msConfig, kCustom);
    WriteBytes(w.files.savedStock, kStock);
    WriteBytes(w.files.customSavedStock, kStock);
    {
        BriefFileHold hold(w.files.msConfig, 150);
        ASSERT_TRUE(hold.held());
        EXPECT_TRUE(SwitchOn(w.files).ok());
    }
    EXPECT_EQ(ReadBytes(w.files.savedStock), kStock);
    EXPECT_EQ(ReadBytes(w.files.customSavedStock), kStock);
}

TEST(SwitchTest, AFileHeldForLongFailsWithinASecond) {
    Workstation w;
    ScopedFile held(
        CreateFileW(w.files.msConfig.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    const ULONGLONG started = GetTickCount64();
    EXPECT_FALSE(SwitchOn(w.files).ok());
    // Bounds the whole switch, all waiting for the held file included, and not a single attempt.
    EXPECT_LT(GetTickCount64() - started, 1000u);
}

TEST(SwitchTest, LargeFilesAreStreamedNotLoaded) {
    Workstation w;
    std::string big(48u << 20, '\0');
    // Marks the start of each 4096-byte block with its number modulo 256: offset 4096 gets 1,
    // offset 8192 gets 2, and the values repeat after 1 MiB. Blocks swapped or dropped within such
    // a stretch then differ from the source.
    for (size_t i = 0; i < big.size(); i += 4096)
        big[i] = static_cast<char>(i / 4096);
    WriteBytes(w.files.customConfig, big);
    big.clear();
    big.shrink_to_fit();

    PROCESS_MEMORY_COUNTERS before{};
    GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof(before));
    ASSERT_TRUE(SwitchOn(w.files).ok());
    PROCESS_MEMORY_COUNTERS after{};
    GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof(after));

    EXPECT_EQ(SameBytes(w.files.customConfig, w.files.msConfig), file_replace::Comparison::Same);
    EXPECT_LT(after.PeakWorkingSetSize, before.PeakWorkingSetSize + (8u << 20));
}

// Equal, different, or unreadable: a file that cannot be read is never taken for a different one.
TEST(SwitchTest, SameBytesComparesWholeContentsAndTellsAnUnreadableFile) {
    using file_replace::Comparison;
    TempFolder folder;
    WriteBytes(folder / L"a", "same bytes");
    WriteBytes(folder / L"b", "same bytes");
    // As long as "a" and different in its last byte alone, so a comparison of sizes or of the
    // beginning would miss it.
    WriteBytes(folder / L"c", "same bytez");
    // Begins with all 10 bytes of "a" and has one more, so stopping at the end of the shorter file
    // would call them equal.
    WriteBytes(folder / L"d", "same bytes!");
    WriteBytes(folder / L"held", "same bytes");
    EXPECT_EQ(SameBytes(folder / L"a", folder / L"b"), Comparison::Same);
    EXPECT_EQ(SameBytes(folder / L"a", folder / L"c"), Comparison::Different);
    EXPECT_EQ(SameBytes(folder / L"a", folder / L"d"), Comparison::Different);
    // A file that doesn't exist counts as different, unlike the held one below, which exists but
    // can't be opened.
    EXPECT_EQ(SameBytes(folder / L"a", folder / L"missing"), Comparison::Different);

    const ScopedFile held(
        CreateFileW((folder / L"held").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    UnreadFile unread;
    EXPECT_EQ(SameBytes(folder / L"a", folder / L"held", &unread), Comparison::Unreadable);
    // The held file is the second argument, so this also shows that the report picks out the right
    // one of the two.
    EXPECT_EQ(unread.file, folder / L"held");
    EXPECT_NE(unread.error, 0u);
}

TEST(SwitchTest, TheFailureReportNamesBothFilesAndTheSystemsReason) {
    // Filled in by hand, so the wording is tested without making a real copy fail.
    switch_press::PressResult press;
    press.outcome = switch_press::Outcome::CopyFailed;
    // ERROR_ACCESS_DENIED is 5, the number looked for in the text below.
    press.failure = CopyFailure{L"C:\\src\\KVmsconfig.cfg", L"C:\\dst\\msconfig.cfg", ERROR_ACCESS_DENIED};
    const std::wstring text = switch_press::DescribeFailedPress(press, L"ON");
    EXPECT_NE(text.find(L"C:\\src\\KVmsconfig.cfg"), std::wstring::npos);
    EXPECT_NE(text.find(L"C:\\dst\\msconfig.cfg"), std::wstring::npos);
    EXPECT_NE(text.find(L"(error 5)"), std::wstring::npos);
    EXPECT_NE(text.find(L"The setting was left as it was."), std::wstring::npos);
    EXPECT_EQ(text.find(L"Unknown error"), std::wstring::npos) << "the system has words for error 5";
}

// Compares the paths as strings, so none of these folders need to exist on the machine running the
// test.
TEST(InstalledFilesTest, AreTheWorkstationsFixedPaths) {
    const ConfigFiles files = InstalledFiles();
    EXPECT_EQ(files.msConfig, L"C:\\Bentley\\Program\\MicroStation\\config\\msconfig.cfg");
    EXPECT_EQ(files.savedStock, L"C:\\Bentley\\Program\\MicroStation\\config\\amsconfig.cfg");
    EXPECT_EQ(files.customSavedStock, L"C:\\Zorv\\Bridge\\Graphics\\config\\amsconfig.cfg");
    EXPECT_EQ(files.customConfig, L"C:\\Zorv\\Bridge\\Graphics\\config\\KVmsconfig.cfg");
}
