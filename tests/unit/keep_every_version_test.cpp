#include "window/backup_store.h"
#include "window/folder_recovery.h"
#include "window/switch_plans.h"
#include "window/switch_press.h"

#include "common/scoped_win.h"
#include "startup/settings_file.h"

#include "config_workstation.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>

using namespace switch_plans;
using config_paths::ConfigFiles;
using file_compare::Comparison;
using named_copy::CopyFailure;
using named_copy::DescribeCopyFailure;
using namespace config_workstation;

namespace {

constexpr char kUpdated[] = "# stock configuration, as a MicroStation update wrote it\r\nDEMO = new\r\n";

bool IsBackupName(const std::wstring& name, const std::wstring& of) {
    const std::wregex pattern(L"\\d{4}-\\d{2}-\\d{2}-\\d{6}(-\\d+)?\\.bak");
    return name.rfind(of + L".", 0) == 0 && std::regex_match(name.substr(of.size() + 1), pattern);
}

// A backup kept in the backup folder, last written on that day of December 2026 at 8:00.
std::wstring KeepDated(const Workstation& w, const wchar_t* name, const std::string& bytes, WORD day) {
    CreateDirectoryW(w.files.backupFolder.c_str(), nullptr);
    std::wstring path = w.files.backupFolder + L"\\" + name;
    WriteBytes(path, bytes);
    SYSTEMTIME when{2026, 12, 0, day, 8, 0, 0, 0};
    FILETIME written{};
    SystemTimeToFileTime(&when, &written);
    const ScopedFile file(
        CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    SetFileTime(file.get(), nullptr, nullptr, &written);
    return path;
}

} // namespace

TEST(KeepEveryVersionTest, NormalUseNeverKeepsABackup) {
    Workstation w;
    for (int round = 0; round < 2; ++round) {
        const PlanResult on = SwitchOn(w.files);
        ASSERT_EQ(on.end, Outcome::Switched);
        EXPECT_TRUE(on.kept.empty());
        const PlanResult off = SwitchOff(w.files);
        ASSERT_EQ(off.end, Outcome::Switched);
        EXPECT_TRUE(off.kept.empty());
    }
    EXPECT_EQ(w.Content(w.files.msConfig), kStock);
    EXPECT_FALSE(Exists(w.files.backupFolder)) << "not even the folder is made";
}

// MicroStation is updated while the customization is on: its installer writes a new stock
// file over the customization's. OFF puts the saved stock back, but keeps the update's file.
TEST(KeepEveryVersionTest, OffKeepsAnUpdatedMicroStationFileOnceAndSaysWhichItWas) {
    Workstation w;
    w.SwitchedOn();
    WriteBytes(w.files.msConfig, kUpdated);
    const std::set<std::wstring> cadBefore = Workstation::Names(w.cad());

    const PlanResult off = SwitchOff(w.files);
    ASSERT_EQ(off.end, Outcome::Switched);
    EXPECT_EQ(w.Content(w.files.msConfig), kStock);
    ASSERT_EQ(off.kept.size(), 1u);
    EXPECT_EQ(off.kept[0].file, w.files.msConfig);
    EXPECT_TRUE(off.kept[0].microStationsFile);
    auto backups = w.Backups();
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(IsBackupName(backups.begin()->first, L"msconfig.cfg")) << backups.begin()->first;
    EXPECT_EQ(backups.begin()->second, kUpdated);
    EXPECT_EQ(off.kept[0].backup, w.files.backupFolder + L"\\" + backups.begin()->first);
    EXPECT_EQ(Workstation::Names(w.cad()), cadBefore) << "nothing new in MicroStation's folder";

    // The same content again is not kept twice.
    WriteBytes(w.files.msConfig, kUpdated);
    EXPECT_TRUE(SwitchOff(w.files).kept.empty());
    EXPECT_EQ(w.Backups().size(), 1u);
}

TEST(KeepEveryVersionTest, OnKeepsASavedStockFileThatNoOtherFileHolds) {
    Workstation w;
    WriteBytes(w.files.savedStock, "# an older stock file\r\n");
    WriteBytes(w.files.customSavedStock, "# an older stock file\r\n");
    const PlanResult on = SwitchOn(w.files);
    ASSERT_EQ(on.end, Outcome::Switched);
    ASSERT_EQ(on.kept.size(), 1u) << "both saved copies held the same bytes: one backup";
    EXPECT_FALSE(on.kept[0].microStationsFile);
    EXPECT_EQ(w.Backups().begin()->second, "# an older stock file\r\n");
    EXPECT_EQ(w.Content(w.files.savedStock), kStock);
    EXPECT_EQ(w.Content(w.files.customSavedStock), kStock);
}

// Content of the same length as the file that replaces it, with other bytes: a MicroStation
// update as long as the saved stock file, or a saved stock file as long as MicroStation's.
// Only the bytes tell them apart, and the replaced content is kept.
TEST(KeepEveryVersionTest, ContentAsLongAsItsReplacementIsStillKept) {
    constexpr char kSameLength[] = "# stock configuration\nDEMO = newer\n";
    static_assert(sizeof(kSameLength) == sizeof(kStock));
    struct Case {
        const char* name;
        bool switchOn;
        std::wstring ConfigFiles::*changed;
    };
    for (const Case& c : {Case{"OFF over an update of MicroStation's file", false, &ConfigFiles::msConfig},
                          Case{"ON over an older saved stock file", true, &ConfigFiles::savedStock}}) {
        SCOPED_TRACE(c.name);
        Workstation w;
        if (!c.switchOn)
            w.SwitchedOn();
        WriteBytes(w.files.*c.changed, kSameLength);
        WriteBytes(w.files.customSavedStock, kStock);

        const PlanResult result = c.switchOn ? SwitchOn(w.files) : SwitchOff(w.files);
        ASSERT_EQ(result.end, Outcome::Switched);
        ASSERT_EQ(result.kept.size(), 1u);
        EXPECT_EQ(result.kept[0].file, w.files.*c.changed);
        EXPECT_EQ(ReadBytes(result.kept[0].backup), kSameLength);
        EXPECT_EQ(w.Content(w.files.msConfig), c.switchOn ? kCustom : kStock);
    }
}

// One ON replaces both saved copies, each holding content of its own: both are kept, in the same
// second, under names of their own.
TEST(KeepEveryVersionTest, TwoBackupsOfTheSameSecondKeepTheirOwnBytes) {
    constexpr char kOlderHere[] = "# an older stock file, MicroStation's copy\r\n";
    constexpr char kOlderThere[] = "# an older stock file, the customization's copy\r\n";
    Workstation w;
    WriteBytes(w.files.savedStock, kOlderHere);
    WriteBytes(w.files.customSavedStock, kOlderThere);
    // At the start of a second, so that both backups are made within it.
    SYSTEMTIME now{};
    for (GetLocalTime(&now); now.wMilliseconds > 50; GetLocalTime(&now))
        Sleep(1);

    const PlanResult on = SwitchOn(w.files);
    ASSERT_EQ(on.end, Outcome::Switched);
    ASSERT_EQ(on.kept.size(), 2u);
    EXPECT_NE(on.kept[0].backup, on.kept[1].backup);
    EXPECT_EQ(ReadBytes(on.kept[0].backup), kOlderHere);
    EXPECT_EQ(ReadBytes(on.kept[1].backup), kOlderThere);
    const auto backups = w.Backups();
    ASSERT_EQ(backups.size(), 2u);
    for (const auto& backup : backups)
        EXPECT_TRUE(IsBackupName(backup.first, L"amsconfig.cfg")) << backup.first;
}

TEST(KeepEveryVersionTest, ABackupThatCannotBeWrittenStopsTheSwitchBeforeAnythingIsReplaced) {
    Workstation w;
    w.SwitchedOn();
    WriteBytes(w.files.msConfig, kUpdated);
    WriteBytes(w.files.backupFolder, "a file where the backup folder should be");

    const PlanResult off = SwitchOff(w.files);
    EXPECT_EQ(off.end, Outcome::BackupFailed);
    ASSERT_TRUE(off.failure.has_value());
    EXPECT_EQ(off.failure->source, w.files.msConfig);
    EXPECT_EQ(off.failure->destination.rfind(w.files.backupFolder + L"\\msconfig.cfg.", 0), 0u);
    EXPECT_EQ(w.Content(w.files.msConfig), kUpdated);
    EXPECT_EQ(w.Content(w.files.savedStock), kStock);
}

// Whether content needs keeping is decided by comparing it with every file that could hold it.
// A backup of the same size that cannot be read might hold it or not: ON and OFF both stop
// and name it, rather than replace anything on a guess.
TEST(KeepEveryVersionTest, AComparisonThatCannotReadAFileStopsTheSwitchAndNamesIt) {
    for (const bool switchOn : {true, false}) {
        SCOPED_TRACE(switchOn ? "ON" : "OFF");
        Workstation w;
        if (switchOn) {
            WriteBytes(w.files.savedStock, kUpdated); // to be replaced by the stock file, held nowhere else
        } else {
            w.SwitchedOn();
            WriteBytes(w.files.msConfig, kUpdated);
        }
        CreateDirectoryW(w.files.backupFolder.c_str(), nullptr);
        const std::wstring heldBackup = w.files.backupFolder + L"\\msconfig.cfg.2026-01-01-000000.bak";
        WriteBytes(heldBackup, std::string(std::size(kUpdated) - 1, 'x'));
        const std::string msBefore = w.Content(w.files.msConfig);
        const std::string savedBefore = w.Content(w.files.savedStock);

        PlanResult result;
        {
            const ScopedFile held(
                CreateFileW(heldBackup.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(held);
            result = switchOn ? SwitchOn(w.files) : SwitchOff(w.files);
        }
        EXPECT_EQ(result.end, Outcome::Unreadable);
        ASSERT_TRUE(result.failure.has_value());
        EXPECT_EQ(result.failure->source, heldBackup);
        EXPECT_NE(result.failure->error, 0u);
        EXPECT_EQ(w.Content(w.files.msConfig), msBefore);
        EXPECT_EQ(w.Content(w.files.savedStock), savedBefore);
        EXPECT_EQ(w.Backups().size(), 1u) << "nothing kept on a guess either";
    }
}

// Whether a backup holds a content is asked of each backup of its size, with the content read
// once for all of them: a file that another program holds for a moment costs one wait, not one for
// each backup. A backup of another size is never opened.
TEST(KeepEveryVersionTest, TheBackupsAreSearchedBySizeFirstWithTheContentOpenedOnce) {
    struct Case {
        const char* name;
        const char* sameSizeCopy; // a third backup of the content's size
        Comparison held;
    };
    for (const Case& c : {Case{"none holds it", "other bytes 3\r\n", Comparison::Different},
                          Case{"one holds it", "the content 0\r\n", Comparison::Same}}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::wstring backups = folder / L"Backup";
        CreateDirectoryW(backups.c_str(), nullptr);
        const std::wstring content = folder / L"msconfig.cfg";
        WriteBytes(content, "the content 0\r\n");
        const std::wstring sameSize[] = {backups + L"\\msconfig.cfg.2026-12-01-080000.bak",
                                         backups + L"\\amsconfig.cfg.2026-12-02-080000.bak",
                                         backups + L"\\msconfig.cfg.2026-12-03-080000.bak"};
        WriteBytes(sameSize[0], "other bytes 1\r\n");
        WriteBytes(sameSize[1], "other bytes 2\r\n");
        WriteBytes(sameSize[2], c.sameSizeCopy);
        const std::wstring longer = backups + L"\\msconfig.cfg.2026-12-04-080000.bak";
        WriteBytes(longer, "the content 0, and more\r\n");

        const StepFaults steps;
        EXPECT_EQ(backup_store::HeldByABackup(backups, content), c.held);
        std::map<std::wstring, int> opened;
        for (const StepFaults::Seen& step : steps.seen())
            if (step.step == file_replace::Step::OpenSource)
                ++opened[step.path];
        EXPECT_EQ(opened[content], 1);
        EXPECT_EQ(opened[longer], 0);
        // Each backup of its size at most once, and every one of them when none holds it.
        for (const std::wstring& backup : sameSize) {
            EXPECT_LE(opened[backup], 1) << backup;
            EXPECT_TRUE(c.held == Comparison::Same || opened[backup] == 1) << backup;
        }
    }
}

struct OffCase {
    const char* name;
    const char* savedStock;       // nullptr: absent
    const char* customSavedStock; // nullptr: absent
    const char* msConfig;         // nullptr: MicroStation's config folder is missing
    Outcome end;
    const char* msConfigAfter;
};

void PrintTo(const OffCase& c, std::ostream* out) {
    *out << c.name;
}

class OffTest : public ::testing::TestWithParam<OffCase> {};

// OFF never leaves the user stuck: it finds a stock file where one was saved, and says what is
// true where none was.
TEST_P(OffTest, PutsBackWhatWasSavedOrSaysWhyNot) {
    const OffCase& c = GetParam();
    Workstation w;
    if (c.msConfig) {
        WriteBytes(w.files.msConfig, c.msConfig);
    } else {
        DeleteFileW(w.files.msConfig.c_str());
        ASSERT_TRUE(RemoveDirectoryW(w.cad().c_str()));
    }
    if (c.savedStock)
        WriteBytes(w.files.savedStock, c.savedStock);
    if (c.customSavedStock)
        WriteBytes(w.files.customSavedStock, c.customSavedStock);
    const PlanResult off = SwitchOff(w.files);
    EXPECT_EQ(off.end, c.end);
    EXPECT_EQ(w.Content(w.files.msConfig), c.msConfigAfter);
    EXPECT_EQ(w.Content(w.files.savedStock), c.savedStock ? c.savedStock : kAbsent)
        << "a source is never changed";
}

INSTANTIATE_TEST_SUITE_P(Off, OffTest,
                         ::testing::Values(OffCase{"FromMicroStationsSavedCopy", kStock, "# other\r\n",
                                                   kCustom, Outcome::Switched, kStock},
                                           OffCase{"FromTheCustomizationsCopyWhenMicroStationsIsMissing",
                                                   nullptr, kStock, kCustom, Outcome::Switched, kStock},
                                           OffCase{"FromTheCustomizationsCopyWhenMicroStationsIsEmpty", "",
                                                   kStock, kCustom, Outcome::Switched, kStock},
                                           OffCase{"NothingToDoWhenTheCustomizationIsNotInstalled", nullptr,
                                                   nullptr, kStock, Outcome::NotActive, kStock},
                                           OffCase{"NothingToDoWithoutMicroStationsConfigFolder", nullptr,
                                                   nullptr, nullptr, Outcome::NotActive, kAbsent},
                                           OffCase{"NoStockCopyForAnInstalledCustomization", nullptr, "",
                                                   kCustom, Outcome::NoStockCopy, kCustom},
                                           // A saved copy that holds the customization's own bytes is
                                           // no stock file: putting it back would change nothing.
                                           OffCase{"ASavedCopyOfTheCustomizationIsPassedOverForTheOther",
                                                   kCustom, kStock, kCustom, Outcome::Switched, kStock},
                                           OffCase{"SavedCopiesOfTheCustomizationAreNoStockCopy", kCustom,
                                                   kCustom, kCustom, Outcome::NoStockCopy, kCustom}),
                         [](const ::testing::TestParamInfo<OffCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(EmptyFileTest, AnEmptySourceIsNeverCopied) {
    struct Case {
        const char* name;
        std::wstring ConfigFiles::*empty;
    };
    for (const Case& c : {Case{"customization's file", &ConfigFiles::customConfig},
                          Case{"MicroStation's file", &ConfigFiles::msConfig}}) {
        SCOPED_TRACE(c.name);
        Workstation w;
        WriteBytes(w.files.*c.empty, "");
        const std::string msBefore = w.Content(w.files.msConfig);
        const PlanResult on = SwitchOn(w.files);
        EXPECT_EQ(on.end, Outcome::EmptySource);
        EXPECT_EQ(on.emptyFile, w.files.*c.empty);
        EXPECT_EQ(w.Content(w.files.msConfig), msBefore);
        EXPECT_EQ(w.Content(w.files.savedStock), kAbsent);
        EXPECT_EQ(w.Content(w.files.customSavedStock), kAbsent);
    }
}

// A run killed half way leaves its temporary files, or a replaced file moved aside whose copy
// never took its place. The next press puts that file back, removes the rest, and goes on.
TEST(KilledRunTest, TheNextPressPutsBackWhatWasMovedAsideAndRemovesOnlyTheProgramsOwnFiles) {
    Workstation w;
    w.SwitchedOn();
    MoveFileW(w.files.msConfig.c_str(), (w.cad() + L"\\zrv-msconfig.cfg").c_str());
    WriteBytes(w.cad() + L"\\zrv-amsconfig.cfg", kStock); // replaced, and held by the saved copies
    WriteBytes(w.cad() + L"\\zrv1A2F.tmp", "half a copy");
    WriteBytes(w.custom() + L"\\ZRV3.TMP", "half a copy");
    WriteBytes(w.cad() + L"\\zrvnotes.tmp", "not ours");
    WriteBytes(w.cad() + L"\\zrv-notes.txt", "not ours, though named alike");
    WriteBytes(w.cad() + L"\\zrv12345.tmp", "not ours either");

    ASSERT_EQ(SwitchOff(w.files).end, Outcome::Switched);
    EXPECT_EQ(w.Content(w.files.msConfig), kStock);
    EXPECT_EQ(Workstation::Names(w.cad()),
              (std::set<std::wstring>{L"msconfig.cfg", L"amsconfig.cfg", L"zrvnotes.tmp", L"zrv12345.tmp",
                                      L"zrv-notes.txt"}));
    EXPECT_TRUE(w.Backups().empty()) << "what was moved aside is held by the files";
    EXPECT_EQ(w.Names(w.custom()), (std::set<std::wstring>{L"amsconfig.cfg", L"KVmsconfig.cfg"}))
        << "OFF copies nothing into the customization's folder, and clears it up all the same";
}

// A temporary file of the program's that cannot be removed (read-only here, which Windows and Wine
// both refuse to delete; on Windows also a folder where users may create files but not delete
// them) holds nothing of anyone's: the press goes on, and tells of it with the system's reason.
TEST(KilledRunTest, ATemporaryFileThatCannotBeRemovedIsToldAndStopsNothing) {
    Workstation w;
    w.SwitchedOn();
    const std::wstring stuck = w.cad() + L"\\zrv1A2F.tmp";
    WriteBytes(stuck, "half a copy");
    SetFileAttributesW(stuck.c_str(), FILE_ATTRIBUTE_READONLY);
    const PlanResult off = SwitchOff(w.files);
    SetFileAttributesW(stuck.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_EQ(off.end, Outcome::Switched);
    EXPECT_EQ(w.Content(w.files.msConfig), kStock);
    ASSERT_EQ(off.recovered.size(), 1u);
    EXPECT_EQ(off.recovered[0].rfind(stuck + L": could not be removed: ", 0), 0u) << off.recovered[0];
    EXPECT_NE(off.recovered[0].find(L"(error 5)"), std::wstring::npos) << off.recovered[0];
}

// A file moved aside whose copy did take its place is removed only once its content is known
// to be held elsewhere: content held nowhere else is kept as a backup first, and told.
TEST(KilledRunTest, AFileMovedAsideThatNoOtherFileHoldsIsKeptBeforeItIsRemoved) {
    Workstation w;
    w.SwitchedOn();
    WriteBytes(w.cad() + L"\\zrv-msconfig.cfg", kUpdated);
    const PlanResult off = SwitchOff(w.files);
    ASSERT_EQ(off.end, Outcome::Switched);
    EXPECT_EQ(w.Content(w.files.msConfig), kStock);
    ASSERT_EQ(off.kept.size(), 1u);
    EXPECT_EQ(off.kept[0].file, w.files.msConfig);
    const auto backups = w.Backups();
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(IsBackupName(backups.begin()->first, L"msconfig.cfg")) << backups.begin()->first;
    EXPECT_EQ(backups.begin()->second, kUpdated);
    EXPECT_FALSE(Exists(w.cad() + L"\\zrv-msconfig.cfg"));

    // When it cannot be kept, it stays, and nothing is copied.
    WriteBytes(w.cad() + L"\\zrv-msconfig.cfg", "# another hand edit\r\n");
    std::filesystem::remove_all(w.files.backupFolder);
    WriteBytes(w.files.backupFolder, "a file where the backup folder should be");
    const PlanResult on = SwitchOn(w.files);
    EXPECT_EQ(on.end, Outcome::BackupFailed);
    EXPECT_EQ(ReadBytes(w.cad() + L"\\zrv-msconfig.cfg"), "# another hand edit\r\n");
    EXPECT_EQ(w.Content(w.files.msConfig), kStock);
}

// On a volume without hard links, ReplaceFileW can move the old file aside and then fail to
// put the copy in its place; when moving it back fails too, msconfig.cfg is missing. The press says where its
// content is, and the next press puts it back before it switches.
TEST(KilledRunTest, AReplaceThatCouldNotMoveTheOldFileBackIsToldAndPutRightByTheNextPress) {
    Workstation w;
    GiveItsOwnAttribute(w.files.msConfig);
    std::optional<CopyFailure> failure;
    {
        StepFaults faults([&](file_replace::Step step, const std::wstring& path) -> DWORD {
            if (step == file_replace::Step::LinkOld)
                return ERROR_NOT_SUPPORTED;
            if (step == file_replace::Step::MoveReplacement && path == w.files.msConfig)
                return ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
            return step == file_replace::Step::MoveBack ? ERROR_WRITE_FAULT : 0;
        });
        const PlanResult on = SwitchOn(w.files);
        EXPECT_EQ(on.end, Outcome::CopyFailed);
        failure = on.failure;
    }
    const std::wstring aside = w.cad() + L"\\zrv-msconfig.cfg";
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->destinationWhole);
    EXPECT_EQ(failure->aside, aside);
    EXPECT_EQ(w.Content(w.files.msConfig), kAbsent);
    EXPECT_EQ(ReadBytes(aside), kStock);
    const std::wstring text = DescribeCopyFailure(*failure);
    EXPECT_NE(text.find(L"The content of\n" + w.files.msConfig + L"\nis now in\n" + aside),
              std::wstring::npos)
        << text;

    ASSERT_EQ(SwitchOn(w.files).end, Outcome::Switched);
    EXPECT_EQ(w.Content(w.files.msConfig), kCustom);
    EXPECT_EQ(w.Content(w.files.savedStock), kStock);
    EXPECT_FALSE(Exists(aside));
}

// A holder met by the last rename, whose other way could not be readied (the copy not moved back
// under its own name): the press names the holder's answer and the move back's reason both, and
// nothing changed.
TEST(KilledRunTest, AHolderWhoseOtherWayCouldNotBeTriedIsToldWithBothReasons) {
    Workstation w;
    GiveItsOwnAttribute(w.files.msConfig);
    StepFaults faults([&](file_replace::Step step, const std::wstring& path) -> DWORD {
        if (step == file_replace::Step::LastRename && path == w.files.msConfig)
            return ERROR_ACCESS_DENIED;
        return step == file_replace::Step::CopyBack ? ERROR_DISK_FULL : 0;
    });
    const PlanResult on = SwitchOn(w.files);
    EXPECT_EQ(on.end, Outcome::CopyFailed);
    ASSERT_TRUE(on.failure.has_value());
    EXPECT_EQ(w.Content(w.files.msConfig), kStock);
    const std::wstring text = DescribeCopyFailure(*on.failure);
    // The system's words differ between Windows and Wine; the codes do not.
    const size_t cause = text.find(L"(error 5).");
    const size_t also = text.find(L"\n\nAnother way to put the copy in place could not be tried either: ");
    ASSERT_NE(cause, std::wstring::npos) << text;
    ASSERT_NE(also, std::wstring::npos) << text;
    EXPECT_LT(cause, also) << text;
    EXPECT_NE(text.find(L"(error 112).", also), std::wstring::npos) << text;
}

// A copy written in place that was ended half way (here: its put-back failed, which leaves
// the disk as a kill would) is put right by the next press from the old bytes it kept.
TEST(KilledRunTest, AnInPlaceCopyEndedHalfWayIsPutBackByTheNextPress) {
    Workstation w;
    const std::string stock(300 << 10, 's');
    WriteBytes(w.files.msConfig, stock);
    WriteBytes(w.files.customConfig, std::string(500 << 10, 'c'));
    {
        int chunks = 0;
        StepFaults faults([&](file_replace::Step step, const std::wstring&) -> DWORD {
            using file_replace::Step;
            if (step == Step::CreateTemp)
                return ERROR_ACCESS_DENIED;
            if (step == Step::WriteInPlace && ++chunks == 3) // two chunks of 64 KiB written
                return ERROR_DISK_FULL;
            return step == Step::PutBack ? ERROR_WRITE_FAULT : 0;
        });
        const std::optional<CopyFailure> failure =
            named_copy::CopyNamingFiles(w.files.customConfig, w.files.msConfig, w.files.backupFolder);
        ASSERT_TRUE(failure.has_value());
        EXPECT_FALSE(failure->destinationWhole);
        EXPECT_EQ(failure->aside.rfind(w.files.backupFolder + L"\\zrv-keep", 0), 0u) << failure->aside;
    }
    ASSERT_EQ(folder_recovery::Leftovers(w.files).size(), 1u);
    const PlanResult on = SwitchOn(w.files);
    ASSERT_EQ(on.end, Outcome::Switched);
    EXPECT_EQ(w.Content(w.files.savedStock), stock) << "the stock file was back before it was saved";
    EXPECT_TRUE(on.kept.empty());
    EXPECT_TRUE(folder_recovery::Leftovers(w.files).empty());
}

class NoticeTest : public ::testing::Test {
  protected:
    NoticeTest() : settings_(w.root / L"ZorvBridge.ini") {}

    std::wstring Record() const {
        return Module1::ReadProfileValue(Module1::kStatusSection, Module1::kStatusKey);
    }
    switch_press::PressResult Press(const wchar_t* setting, switch_plans::Plan plan) {
        return switch_press::RecordAndSwitch(setting, plan, w.files, switch_press::FrontEnd::Window);
    }

    Workstation w;
    MessageRecorder messages;

  private:
    SettingsFileAt settings_;
};

TEST_F(NoticeTest, OffWithNothingToSwitchOffRecordsOffAndSaysSo) {
    Module1::WriteProfileValue(Module1::kStatusSection, Module1::kStatusKey, L"ON");
    const switch_press::PressResult result = Press(Module1::kStatusOff, SwitchOff);
    EXPECT_EQ(result.outcome, switch_press::Outcome::NotActive);
    EXPECT_FALSE(switch_press::IsError(result.outcome));
    EXPECT_EQ(Record(), L"OFF");
    EXPECT_NE(switch_press::DescribeNotice(result, Module1::kStatusOff).find(L"is not active"),
              std::wstring::npos);
}

TEST_F(NoticeTest, OffWithTheCustomizationInstalledAndNoStockCopyKeepsTheRecordOnAndSaysWhomToCall) {
    WriteBytes(w.files.msConfig, kCustom);
    for (const wchar_t* before : {L"ON", L"OFF"}) {
        Module1::WriteProfileValue(Module1::kStatusSection, Module1::kStatusKey, before);
        const switch_press::PressResult result = Press(Module1::kStatusOff, SwitchOff);
        EXPECT_EQ(result.outcome, switch_press::Outcome::NoStockCopy);
        EXPECT_TRUE(switch_press::IsError(result.outcome));
        EXPECT_EQ(Record(), L"ON") << "that is what is true, whatever it said before";
        const std::wstring text = switch_press::DescribeFailedPress(result, Module1::kStatusOff);
        EXPECT_NE(text.find(L"No saved copy of MicroStation's own configuration file"), std::wstring::npos)
            << text;
        EXPECT_NE(text.find(L"For assistance, contact the ZORV Solution Center at (555) 555-0147."),
                  std::wstring::npos)
            << text;
        EXPECT_EQ(w.Content(w.files.msConfig), kCustom);
    }
}

TEST_F(NoticeTest, AKeptBackupIsToldAndAnEmptyFileRefusedWithTheRecordPutBack) {
    w.SwitchedOn();
    WriteBytes(w.files.msConfig, kUpdated);
    Module1::WriteProfileValue(Module1::kStatusSection, Module1::kStatusKey, L"ON");
    const switch_press::PressResult off = Press(Module1::kStatusOff, SwitchOff);
    ASSERT_EQ(off.outcome, switch_press::Outcome::Switched);
    const std::wstring notice = switch_press::DescribeNotice(off, Module1::kStatusOff);
    EXPECT_EQ(
        notice.rfind(L"MicroStation's configuration file differed from what the last switch left in it", 0),
        0u)
        << notice;
    EXPECT_NE(notice.find(off.kept.at(0).backup), std::wstring::npos) << notice;
    EXPECT_EQ(Record(), L"OFF");

    WriteBytes(w.files.customConfig, "");
    const switch_press::PressResult on = Press(Module1::kStatusOn, SwitchOn);
    EXPECT_EQ(on.outcome, switch_press::Outcome::EmptySource);
    EXPECT_EQ(Record(), L"OFF");
    const std::wstring text = switch_press::DescribeFailedPress(on, Module1::kStatusOn);
    EXPECT_NE(text.find(w.files.customConfig + L"\nis empty"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"The setting was left as it was."), std::wstring::npos) << text;
    EXPECT_EQ(w.Content(w.files.msConfig), kStock);
}

// The old bytes that a copy written in place kept, left by a killed run, name the file they belong
// to inside themselves. When another program holds them, the press cannot tell which file that
// is or what they hold: it names them, copies nothing, and no line of the box is left empty.
TEST_F(NoticeTest, KeptOldBytesThatCannotBeReadAreNamedAndNothingIsCopied) {
    Module1::WriteProfileValue(Module1::kStatusSection, Module1::kStatusKey, L"OFF");
    CreateDirectoryW(w.files.backupFolder.c_str(), nullptr);
    const std::wstring keep = w.files.backupFolder + L"\\zrv-keep1A.tmp";
    WriteBytes(keep, "old bytes of a file, after a header that names it");
    switch_press::PressResult result;
    {
        const ScopedFile held(CreateFileW(keep.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        result = Press(Module1::kStatusOn, SwitchOn);
    }
    switch_press::Report(result, Module1::kStatusOn, nullptr);

    EXPECT_EQ(result.outcome, switch_press::Outcome::Unreadable);
    EXPECT_EQ(w.Content(w.files.msConfig), kStock);
    EXPECT_EQ(w.Content(w.files.savedStock), kAbsent);
    EXPECT_EQ(Record(), L"OFF");
    ASSERT_EQ(messages.messages().size(), 1u);
    const std::wstring& text = messages.messages()[0].text;
    const std::wstring before =
        L"The configuration file\n" + keep +
        L"\ncould not be read, so the switch cannot tell which configuration it holds or "
        L"whether its content is kept elsewhere. Nothing was copied.\n\n";
    const std::wstring after = L" (error 32).\n\nFor assistance, contact the ZORV Solution Center at (555) "
                               L"555-0147.\n\nThe setting was left as it was.";
    EXPECT_EQ(text.substr(0, before.size()), before) << std::string(text.begin(), text.end());
    EXPECT_TRUE(text.size() > after.size() &&
                text.compare(text.size() - after.size(), after.size(), after) == 0)
        << std::string(text.begin(), text.end());
    EXPECT_EQ(text.find(L"\n\n\n"), std::wstring::npos);
}

// Each name the engine gives its files is recognised as that kind, and no other name is.
TEST(TemporaryNameTest, OnlyTheEnginesOwnNamesCount) {
    using file_replace::TemporaryNames;
    for (const wchar_t* ours : {L"zrv1.tmp", L"zrvA2F.tmp", L"ZRVFFFF.TMP", L"zrv0.Tmp"})
        EXPECT_TRUE(TemporaryNames::IsTemporary(ours)) << ours;
    for (const wchar_t* theirs : {L"zrv.tmp", L"zrv12345.tmp", L"zrvnotes.tmp", L"zrv1.tmp.bak", L"xzrv1.tmp",
                                  L"msconfig.cfg", L"zrv1G.tmp", L"zrv-keep1.tmp"})
        EXPECT_FALSE(TemporaryNames::IsTemporary(theirs)) << theirs;

    for (const wchar_t* ours : {L"zrv-keep1.tmp", L"ZRV-KEEPA2F.TMP"})
        EXPECT_TRUE(TemporaryNames::IsKeep(ours)) << ours;
    for (const wchar_t* theirs : {L"zrv-keep.tmp", L"zrv-keep12345.tmp", L"zrv1.tmp", L"zrv-keep1.cfg"})
        EXPECT_FALSE(TemporaryNames::IsKeep(theirs)) << theirs;

    EXPECT_EQ(TemporaryNames::AsideOf(L"C:\\cad\\msconfig.cfg"), L"C:\\cad\\zrv-msconfig.cfg");
    const std::vector<std::wstring> replaceable{L"msconfig.cfg", L"amsconfig.cfg"};
    for (const wchar_t* ours : {L"zrv-msconfig.cfg", L"ZRV-AMSCONFIG.CFG"})
        EXPECT_TRUE(TemporaryNames::IsAsideOf(ours, replaceable)) << ours;
    EXPECT_EQ(TemporaryNames::MovedAsideFrom(L"ZRV-AMSCONFIG.CFG"), L"AMSCONFIG.CFG");
    for (const wchar_t* theirs :
         {L"zrv-notes.txt", L"zrv-", L"msconfig.cfg", L"zrvmsconfig.cfg", L"zrv-keep1.tmp"})
        EXPECT_FALSE(TemporaryNames::IsAsideOf(theirs, replaceable)) << theirs;
}

// Without any stock copy, OFF records OFF only when it has read both files and they differ:
// a file it cannot read leaves it unable to tell, and it says so rather than guess.
TEST(OffWithoutStockCopyTest, DecidesOnlyFromWhatItCouldRead) {
    struct Case {
        const char* name;
        std::function<void(Workstation&)> arrange;
        Outcome end;
    };
    const Case cases[] = {
        {"customization's file missing", [](Workstation& w) { DeleteFileW(w.files.customConfig.c_str()); },
         Outcome::Unreadable},
        {"customization's file empty", [](Workstation& w) { WriteBytes(w.files.customConfig, ""); },
         Outcome::EmptySource},
        {"MicroStation's file held without sharing", nullptr, Outcome::Unreadable},
        {"MicroStation's file missing", [](Workstation& w) { DeleteFileW(w.files.msConfig.c_str()); },
         Outcome::NotActive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workstation w;
        WriteBytes(w.files.msConfig, kCustom);
        if (c.arrange)
            c.arrange(w);
        ScopedFile held;
        if (!c.arrange)
            held.reset(
                CreateFileW(w.files.msConfig.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        const PlanResult off = SwitchOff(w.files);
        held.reset();
        EXPECT_EQ(off.end, c.end);
        EXPECT_EQ(!off.ok(), c.end != Outcome::NotActive) << "an error the user is told of";
        if (c.end == Outcome::NotActive) {
            EXPECT_EQ(w.Content(w.files.msConfig), kAbsent);
        } else {
            EXPECT_EQ(w.Content(w.files.msConfig), kCustom);
        }
    }
}

// The ways out of states where no saved stock copy can serve.
TEST(WayOutTest, OnOverAnEmptyMicroStationFileKeepsTheSavedStockCopyForOff) {
    Workstation w;
    w.SwitchedOn();
    WriteBytes(w.files.msConfig, ""); // a crashed editor, a full disk

    ASSERT_EQ(SwitchOn(w.files).end, Outcome::Switched);
    EXPECT_EQ(w.Content(w.files.msConfig), kCustom);
    EXPECT_EQ(w.Content(w.files.savedStock), kStock) << "the empty file was not saved over it";
    EXPECT_EQ(w.Content(w.files.customSavedStock), kStock);
    ASSERT_EQ(SwitchOff(w.files).end, Outcome::Switched);
    EXPECT_EQ(w.Content(w.files.msConfig), kStock);

    Workstation none; // and with no stock copy anywhere, nothing is copied
    WriteBytes(none.files.msConfig, "");
    EXPECT_EQ(SwitchOn(none.files).end, Outcome::EmptySource);
    EXPECT_EQ(none.Content(none.files.msConfig), "");
}

TEST(WayOutTest, OffWithNoSavedCopyPutsBackTheNewestKeptBackupThatIsNotTheCustomization) {
    Workstation w;
    WriteBytes(w.files.msConfig, kCustom);
    // Written in this order, dated by their days: the newest is the customization's, then an
    // update of the stock file, then the stock file itself; a backup of another file is not a
    // candidate.
    KeepDated(w, L"msconfig.cfg.2026-12-01-080000.bak", kStock, 1);
    KeepDated(w, L"msconfig.cfg.2026-12-03-080000.bak", kCustom, 3);
    KeepDated(w, L"msconfig.cfg.2026-12-02-080000.bak", kUpdated, 2);
    KeepDated(w, L"amsconfig.cfg.2026-12-04-080000.bak", "# other\n", 4);
    const size_t backups = w.Backups().size();

    const PlanResult off = SwitchOff(w.files);

    EXPECT_EQ(off.end, Outcome::Switched);
    EXPECT_EQ(off.restoredFrom, w.files.backupFolder + L"\\msconfig.cfg.2026-12-02-080000.bak");
    EXPECT_EQ(w.Content(w.files.msConfig), kUpdated);
    EXPECT_EQ(w.Backups().size(), backups)
        << "the customization's bytes it replaced are held by its own file";

    Workstation none; // only backups of the customization: it stays, as before
    WriteBytes(none.files.msConfig, kCustom);
    CreateDirectoryW(none.files.backupFolder.c_str(), nullptr);
    WriteBytes(none.files.backupFolder + L"\\msconfig.cfg.2026-12-03-080000.bak", kCustom);
    EXPECT_EQ(SwitchOff(none.files).end, Outcome::NoStockCopy);
    EXPECT_EQ(none.Content(none.files.msConfig), kCustom);
}

// The newest backup of MicroStation's file cannot be read (a scanner holds it, just written): it
// may be the stock file OFF needs, so OFF stops and names it, rather than put back an older one,
// or say that none could serve. Held without sharing, as long as the customization's file (so
// that only its bytes could tell them apart) or longer.
TEST(WayOutTest, OffStopsAtAKeptBackupItCannotReadAndNamesIt) {
    const std::string sameSize(std::size(kCustom) - 1, '#');
    for (const std::string& newest : {sameSize, std::string(kUpdated)}) {
        SCOPED_TRACE(newest.size());
        Workstation station;
        WriteBytes(station.files.msConfig, kCustom);
        const SettingsFileAt settings(station.root / L"ZorvBridge.ini");
        Module1::WriteProfileValue(Module1::kStatusSection, Module1::kStatusKey, L"ON");
        KeepDated(station, L"msconfig.cfg.2026-12-01-080000.bak", kStock, 1);
        const std::wstring held = KeepDated(station, L"msconfig.cfg.2026-12-02-080000.bak", newest, 2);
        const auto backups = station.Backups();

        switch_press::PressResult result;
        {
            const ScopedFile holder(
                CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(holder);
            result = switch_press::RecordAndSwitch(Module1::kStatusOff, SwitchOff, station.files,
                                                   switch_press::FrontEnd::Window);
        }

        EXPECT_EQ(result.outcome, switch_press::Outcome::Unreadable);
        EXPECT_EQ(result.failure ? result.failure->source : L"<none>", held);
        EXPECT_TRUE(result.restoredFrom.empty());
        EXPECT_EQ(station.Content(station.files.msConfig), kCustom);
        EXPECT_EQ(station.Backups(), backups);
        EXPECT_EQ(Module1::ReadProfileValue(Module1::kStatusSection, Module1::kStatusKey), L"ON");
        if (result.failure) {
            const std::wstring text = switch_press::DescribeFailedPress(result, Module1::kStatusOff);
            EXPECT_EQ(text.rfind(L"The configuration file\n" + held + L"\ncould not be read", 0), 0u) << text;
        }
    }
}
