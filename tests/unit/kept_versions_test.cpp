// What an administrator does with a seat's kept versions without copying files by hand: list
// them, preview a switch, and put one back.
#include "window/kept_versions.h"
#include "window/switch_plans.h"

#include "common/scoped_win.h"

#include "config_workstation.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace config_workstation;
using kept_versions::Now;
using kept_versions::Restored;
using switch_plans::Outcome;
using switch_plans::PlanResult;

namespace {

// 35 bytes: 16 in the first line and 19 in the second, each counting its line feed. Sizes and
// contents are compared byte for byte, so editing this text changes what the tests expect.
constexpr char kRelease2[] = "# customization\nDEMO = zorv-bridg2\n";
constexpr char kUpdated[] = "# stock configuration, as a MicroStation update wrote it\r\nDEMO = new\r\n";

// A workstation whose switches remember what they put in place.
struct Seat {
    // Members are built before the constructor body runs, so the workstation exists here, and the
    // path is set before any test can switch. The file lies directly in the root, which Disk()
    // also lists.
    Seat() { w.files.memoryFile = w.root / L"Customizations.sha256"; }
    Workstation w;

    // CreateDirectoryW fails harmlessly when the folder is already there, so its result is ignored
    // and tests may call this repeatedly. The full path is returned for tests that need to open
    // the kept file themselves.
    std::wstring Keep(const wchar_t* name, const std::string& bytes) const {
        CreateDirectoryW(w.files.backupFolder.c_str(), nullptr);
        std::wstring path = w.files.backupFolder + L"\\" + name;
        WriteBytes(path, bytes);
        // The usual Windows clock tick is about 15.6 ms, so a 20 ms pause gives successive files
        // different file times.
        Sleep(20); // listed by when they were kept
        return path;
    }
    // Every file of the seat with its bytes: what a change that changes nothing leaves alone.
    std::map<std::wstring, std::string> Disk() const {
        // Keyed by full path, so comparing two snapshots catches a file added, removed or renamed
        // as well as one whose bytes changed.
        std::map<std::wstring, std::string> disk;
        for (const std::wstring& folder : {w.cad(), w.custom(), w.files.backupFolder, w.root.path()})
            for (const std::wstring& name : Workstation::Names(folder)) {
                // Built as folder, one backslash, name. The preview test looks up the
                // configuration files' own paths in this map by exact text, so another spelling
                // here would make them seem absent.
                const std::wstring path = folder + L"\\" + name;
                // The mask is applied before the conditional. A subfolder gets a marker instead of
                // being read, so a snapshot records that it exists but nothing below it, unless it
                // is itself one of the folders listed above.
                disk[path] = GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY ? "<folder>"
                                                                                         : ReadBytes(path);
            }
        return disk;
    }
};

} // namespace

// The switch must come before customConfig is overwritten. Afterwards a backup equal to the new
// bytes counts as Customization, while one with kCustom counts as EarlierCustomization, which is
// what tells the two apart in the expected table.
TEST(KeptVersionsTest, EachVersionWithTheFileItCameFromAndWhatItIsNow) {
    Seat seat;
    const config_paths::ConfigFiles& f = seat.w.files;
    ASSERT_EQ(switch_plans::SwitchOn(f).end, Outcome::Switched);
    // Gives the overwritten customization a later write time than anything the switch wrote.
    Sleep(20);
    WriteBytes(f.customConfig, kRelease2);
    seat.Keep(L"amsconfig.cfg.2026-12-01-080000.bak", kStock);
    seat.Keep(L"msconfig.cfg.2026-12-02-080000.bak", kCustom);
    // The "-2" after the time still belongs to a valid stamp, and the part before the stamp alone
    // leads back to customConfig.
    seat.Keep(L"KVmsconfig.cfg.2026-12-03-080000-2.bak", kRelease2);
    seat.Keep(L"msconfig.cfg.2026-12-04-080000.bak", kUpdated);
    // Not kept versions: no stamp, no known file, not a .bak.
    seat.Keep(L"msconfig.cfg.bak", kStock);
    // The stamp and extension are well formed here, so only the unknown file name in front can
    // keep this one out of the list.
    seat.Keep(L"notes.cfg.2026-12-05-080000.bak", kStock);
    seat.Keep(L"zrv-keep1A.tmp", kStock);

    const std::vector<kept_versions::KeptVersion> versions = kept_versions::List(f);
    struct Expected {
        const wchar_t* name;
        std::wstring from;
        ULONGLONG size;
        Now now;
    };
    // In the order the files were kept. The sizes take one off sizeof because a string literal's
    // array includes its terminating null: for kRelease2, 36 - 1 = 35.
    const Expected expected[] = {
        {L"amsconfig.cfg.2026-12-01-080000.bak", f.savedStock, sizeof(kStock) - 1, Now::StockCopy},
        {L"msconfig.cfg.2026-12-02-080000.bak", f.msConfig, sizeof(kCustom) - 1, Now::EarlierCustomization},
        {L"KVmsconfig.cfg.2026-12-03-080000-2.bak", f.customConfig, sizeof(kRelease2) - 1,
         Now::Customization},
        {L"msconfig.cfg.2026-12-04-080000.bak", f.msConfig, sizeof(kUpdated) - 1, Now::Other},
    };
    // Has to stop the test on a mismatch, because the loop below indexes expected by the length of
    // versions.
    ASSERT_EQ(versions.size(), std::size(expected));
    for (size_t i = 0; i < versions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(versions[i].name, expected[i].name);
        EXPECT_EQ(versions[i].path, f.backupFolder + L"\\" + expected[i].name);
        EXPECT_EQ(versions[i].cameFrom, expected[i].from);
        EXPECT_EQ(versions[i].size, expected[i].size);
        EXPECT_EQ(versions[i].now, expected[i].now);
    }
}

// A version goes back whole over its file; what the file held, which no other file held, is
// kept first; and a second restore of the same version copies nothing.
TEST(KeptVersionsTest, RestorePutsAVersionBackKeepingWhatItReplaces) {
    Seat seat;
    const config_paths::ConfigFiles& f = seat.w.files;
    // No other configuration file holds kUpdated, so the restore has to keep it before writing
    // over it.
    WriteBytes(f.msConfig, kUpdated);
    WriteBytes(f.savedStock, kStock);
    seat.Keep(L"msconfig.cfg.2026-12-01-080000.bak", kCustom);

    // The version was kept in lower case but is asked for as MSCONFIG: names match regardless of
    // case, and the file reported back is still f.msConfig.
    const kept_versions::RestoreResult restored =
        kept_versions::Restore(f, L"MSCONFIG.cfg.2026-12-01-080000.bak");
    ASSERT_EQ(restored.end, Restored::Done);
    EXPECT_TRUE(restored.copied);
    EXPECT_EQ(restored.file, f.msConfig);
    EXPECT_EQ(ReadBytes(f.msConfig), kCustom);
    ASSERT_EQ(restored.kept.size(), 1u);
    EXPECT_EQ(ReadBytes(restored.kept[0].backup), kUpdated);

    // msConfig already holds the version's bytes, so the restore still ends as Done but reports
    // neither a copy nor a backup.
    const kept_versions::RestoreResult again =
        kept_versions::Restore(f, L"msconfig.cfg.2026-12-01-080000.bak");
    EXPECT_EQ(again.end, Restored::Done);
    EXPECT_FALSE(again.copied);
    EXPECT_TRUE(again.kept.empty());

    // What another configuration file holds is not kept again.
    seat.Keep(L"msconfig.cfg.2026-12-02-080000.bak", kStock);
    WriteBytes(f.msConfig, kCustom);
    const kept_versions::RestoreResult held =
        kept_versions::Restore(f, L"msconfig.cfg.2026-12-02-080000.bak");
    EXPECT_EQ(held.end, Restored::Done);
    EXPECT_TRUE(held.kept.empty()) << "the customization's file holds what it replaced";
    EXPECT_EQ(ReadBytes(f.msConfig), kStock);
}

TEST(KeptVersionsTest, RestoreOfWhatIsNoReadableVersionChangesNothing) {
    struct Case {
        const char* name;
        std::wstring version;
        Restored end;
    };
    // BadName is for names refused by their form. As a pattern, the wildcard would match the
    // stamped entries arranged below, yet it is refused too. NoSuchVersion covers well-formed
    // names with no version behind them, including notes.txt, which does exist in the folder.
    // Unreadable is for versions that are there but empty or locked.
    const Case cases[] = {
        {"empty", L"", Restored::BadName},
        {"a path up", L"..\\ZorvBridge.ini", Restored::BadName},
        {"dots inside", L"msconfig.cfg..2026-12-01-080000.bak", Restored::BadName},
        {"a full path", L"C:\\Zorv\\Bridge\\Backup\\msconfig.cfg.2026-12-01-080000.bak", Restored::BadName},
        {"a wildcard", L"msconfig.cfg.*.bak", Restored::BadName},
        {"not there", L"msconfig.cfg.2026-12-09-080000.bak", Restored::NoSuchVersion},
        {"no version's name", L"notes.txt", Restored::NoSuchVersion},
        {"a folder", L"msconfig.cfg.2026-12-03-080000.bak", Restored::NoSuchVersion},
        {"empty version", L"msconfig.cfg.2026-12-04-080000.bak", Restored::Unreadable},
        {"held by another program", L"msconfig.cfg.2026-12-05-080000.bak", Restored::Unreadable},
    };
    Seat seat;
    seat.Keep(L"notes.txt", kStock);
    // CreateDirectoryW makes only the last level of a path, so this follows a Keep call, which
    // sees to the backup folder itself.
    CreateDirectoryW((seat.w.files.backupFolder + L"\\msconfig.cfg.2026-12-03-080000.bak").c_str(), nullptr);
    seat.Keep(L"msconfig.cfg.2026-12-04-080000.bak", "");
    const std::wstring held = seat.Keep(L"msconfig.cfg.2026-12-05-080000.bak", kCustom);
    // Share mode 0 makes other attempts to open the file for reading fail while this handle is
    // open, so holder must live until the loop is over.
    const ScopedFile holder(CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    // Taken with the lock already in place, so the held file is met in the same state by this
    // snapshot and the later ones.
    const auto before = seat.Disk();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kept_versions::Restore(seat.w.files, c.version).end, c.end);
        EXPECT_EQ(seat.Disk(), before);
    }
}

// A preview weighs the plan on the files as they are and changes none of them; the switch that
// follows then does what it said.
TEST(PreviewTest, TellsWhatTheSwitchThenDoesAndChangesNothing) {
    struct Case {
        const char* name;
        bool on;
        std::function<void(Seat&)> arrange;
    };
    // Each arrangement runs on a fresh seat, and the flag picks both the preview and the switch it
    // is compared with.
    const Case cases[] = {
        {"ON", true, [](Seat&) {}},
        {"ON over an earlier release", true,
         [](Seat& s) {
             switch_plans::SwitchOn(s.w.files);
             Sleep(20);
             WriteBytes(s.w.files.customConfig, kRelease2);
         }},
        {"ON over a MicroStation update", true,
         [](Seat& s) {
             s.w.SwitchedOn();
             WriteBytes(s.w.files.msConfig, kUpdated);
         }},
        {"OFF", false, [](Seat& s) { s.w.SwitchedOn(); }},
        {"OFF over a MicroStation update", false,
         [](Seat& s) {
             s.w.SwitchedOn();
             WriteBytes(s.w.files.msConfig, kUpdated);
         }},
        {"OFF from a kept backup", false,
         [](Seat& s) {
             // No switch runs in this case: the customization is written straight into msConfig,
             // and the stock bytes are supplied as a kept backup.
             WriteBytes(s.w.files.msConfig, kCustom);
             s.Keep(L"msconfig.cfg.2026-12-01-080000.bak", kStock);
         }},
        {"OFF, nothing active", false, [](Seat&) {}},
        {"ON with an empty customization", true, [](Seat& s) { WriteBytes(s.w.files.customConfig, ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seat seat;
        c.arrange(seat);
        // Serves twice: as proof that the preview wrote nothing, and as the starting state on
        // which its copies are replayed below.
        const auto before = seat.Disk();
        const PlanResult preview =
            c.on ? switch_plans::PreviewOn(seat.w.files) : switch_plans::PreviewOff(seat.w.files);
        EXPECT_EQ(seat.Disk(), before) << "a preview changes nothing";

        const PlanResult done =
            c.on ? switch_plans::SwitchOn(seat.w.files) : switch_plans::SwitchOff(seat.w.files);
        EXPECT_EQ(preview.end, done.end);
        EXPECT_EQ(preview.customizationUpdated, done.customizationUpdated);
        EXPECT_EQ(preview.restoredFrom, done.restoredFrom);
        ASSERT_EQ(preview.kept.size(), done.kept.size());
        // Only the file each backup was made from is compared, not the backup's path.
        for (size_t i = 0; i < done.kept.size(); ++i)
            EXPECT_EQ(preview.kept[i].file, done.kept[i].file);
        // The files end as the preview's copies, made one after another, would leave them.
        std::map<std::wstring, std::string> expected = before;
        // Sources are looked up in the map being updated, not in before, so order counts. With
        // msConfig to savedStock and then customConfig to msConfig, savedStock ends with the old
        // msConfig bytes; reversed, it would get the customization.
        for (const PlanResult::NamedCopy& copy : preview.copies)
            expected[copy.destination] = expected.count(copy.source) ? expected.at(copy.source) : kAbsent;
        for (const std::wstring* file : {&seat.w.files.msConfig, &seat.w.files.savedStock,
                                         &seat.w.files.customSavedStock, &seat.w.files.customConfig})
            EXPECT_EQ(seat.w.Content(*file), expected.count(*file) ? expected.at(*file) : kAbsent)
                << std::string(file->begin(), file->end());
    }
}
