// The office ships new releases of its customization while seats are ON. A switch remembers
// every content it put into MicroStation's file, so that an earlier release is never taken for
// MicroStation's stock file, and OFF always gives the stock file back.
#include "common/content_fingerprint.h"
#include "common/scoped_win.h"
#include "startup/settings_file.h"
#include "window/customization_memory.h"
#include "window/switch_plans.h"

#include "config_workstation.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace switch_plans;
using namespace config_workstation;
using config_paths::ConfigFiles;

namespace {

// Releases of the customization, each as long as the first, so that only their bytes tell them
// apart; and a stock file that a MicroStation update wrote.
constexpr char kRelease2[] = "# customization\nDEMO = zorv-bridg2\n";
constexpr char kRelease3[] = "# customization\nDEMO = zorv-bridg3\n";
constexpr char kUpdated[] = "# stock configuration, as a MicroStation update wrote it\r\nDEMO = new\r\n";
static_assert(sizeof(kRelease2) == sizeof(kCustom) && sizeof(kRelease3) == sizeof(kCustom));

// A workstation whose switches remember what they put in place, in a file of its own.
struct Seat {
    Seat() { w.files.memoryFile = w.root / L"Customizations.sha256"; }
    Workstation w;

    // A new release lands, written as a release copied in is: a new file, a new write time.
    void Ship(const char* release) const {
        Sleep(20);
        WriteBytes(w.files.customConfig, release);
    }
    std::multiset<std::string> Kept() const {
        std::multiset<std::string> kept;
        for (const auto& [name, content] : w.Backups())
            kept.insert(content);
        return kept;
    }
};

} // namespace

TEST(CustomizationReleaseTest, AFingerprintIsTheContentsSha256) {
    TempFolder folder;
    const std::wstring file = folder / L"abc.cfg";
    WriteBytes(file, "abc");
    const ScopedFile open(
        CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::wstring fingerprint;
    ASSERT_EQ(content_fingerprint::Of(open.get(), fingerprint), 0u);
    EXPECT_EQ(fingerprint, L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The scenario of a fleet: switched ON, a release shipped, ON taken again as a remediation
// does, releases and switches in any order. The stock file is never saved over, and OFF
// always gives it back.
TEST(CustomizationReleaseTest, ReleasesNeverTakeTheStockCopysPlace) {
    Seat seat;
    const ConfigFiles& f = seat.w.files;
    ASSERT_EQ(SwitchOn(f).end, Outcome::Switched);

    seat.Ship(kRelease2);
    const PlanResult on = SwitchOn(f);
    ASSERT_EQ(on.end, Outcome::Switched);
    EXPECT_TRUE(on.customizationUpdated);
    EXPECT_EQ(ReadBytes(f.msConfig), kRelease2);
    EXPECT_EQ(ReadBytes(f.savedStock), kStock);
    EXPECT_EQ(ReadBytes(f.customSavedStock), kStock);
    // The earlier release was held by no file: kept, once, as what MicroStation's file held.
    ASSERT_EQ(on.kept.size(), 1u);
    EXPECT_TRUE(on.kept[0].earlierCustomization);
    EXPECT_EQ(on.kept[0].file, f.msConfig);
    EXPECT_EQ(ReadBytes(on.kept[0].backup), kCustom);

    ASSERT_EQ(SwitchOff(f).end, Outcome::Switched);
    EXPECT_EQ(ReadBytes(f.msConfig), kStock);

    // OFF, then a release, then ON: the ordinary way, nothing kept.
    seat.Ship(kRelease3);
    const PlanResult again = SwitchOn(f);
    ASSERT_EQ(again.end, Outcome::Switched);
    EXPECT_FALSE(again.customizationUpdated);
    EXPECT_TRUE(again.kept.empty());
    // And an earlier release shipped again is a release like any other.
    seat.Ship(kCustom);
    ASSERT_TRUE(SwitchOn(f).customizationUpdated);
    ASSERT_EQ(SwitchOff(f).end, Outcome::Switched);
    EXPECT_EQ(ReadBytes(f.msConfig), kStock);
    EXPECT_EQ(ReadBytes(f.savedStock), kStock);
    EXPECT_EQ(ReadBytes(f.customSavedStock), kStock);
    EXPECT_EQ(seat.Kept(), (std::multiset<std::string>{kCustom, kRelease3}))
        << "each release that MicroStation's file held and no file holds now, kept once";
}

// One line a content, written once however often it goes in: its SHA-256, its size, the
// customization's file's write time in hexadecimal, and the SHA-256 of its first 4096 bytes.
TEST(CustomizationReleaseTest, TheMemoryIsOneLineAContent) {
    Seat seat;
    ASSERT_EQ(SwitchOn(seat.w.files).end, Outcome::Switched);
    ASSERT_EQ(SwitchOn(seat.w.files).end, Outcome::Switched);
    seat.Ship(kRelease2);
    ASSERT_EQ(SwitchOn(seat.w.files).end, Outcome::Switched);
    const std::string memory = ReadBytes(seat.w.files.memoryFile);
    // A file shorter than 4096 bytes is its own first 4096 bytes.
    // Then the 64-bit FNV-1a sum of those bytes, which tells most files of the same size apart
    // without the system's cryptography.
    const std::regex lines(
        "ca953b6e7ea4f99832d6c3ee790d6481bb0026e94b4787e583769f5e84112741 35 [0-9a-f]{16} "
        "ca953b6e7ea4f99832d6c3ee790d6481bb0026e94b4787e583769f5e84112741 04e24d0869e50dd2\r\n"
        "([0-9a-f]{64}) 35 [0-9a-f]{16} \\1 [0-9a-f]{16}\r\n");
    EXPECT_TRUE(std::regex_match(memory, lines)) << memory;
}

// A memory line written before the quick sum was kept ends after the first bytes' fingerprint:
// it is read all the same, and its release is still told from a stock file.
TEST(CustomizationReleaseTest, AMemoryLineWithoutItsQuickSumIsReadAllTheSame) {
    Seat seat;
    const ConfigFiles& f = seat.w.files;
    ASSERT_EQ(SwitchOn(f).end, Outcome::Switched);
    WriteBytes(f.memoryFile, "ca953b6e7ea4f99832d6c3ee790d6481bb0026e94b4787e583769f5e84112741 35 "
                             "01db000000000000 "
                             "ca953b6e7ea4f99832d6c3ee790d6481bb0026e94b4787e583769f5e84112741\r\n");
    seat.Ship(kRelease2);
    const PlanResult on = SwitchOn(f);
    ASSERT_EQ(on.end, Outcome::Switched);
    EXPECT_TRUE(on.customizationUpdated) << "the earlier release taken for a stock file";
    EXPECT_EQ(ReadBytes(f.savedStock), kStock);
    EXPECT_EQ(ReadBytes(f.msConfig), kRelease2);
}

// A seat switched ON by a program that kept no memory: ON over the customization remembers it,
// and the next release is then taken as a release.
TEST(CustomizationReleaseTest, ASeatWithoutMemoryLearnsItAtTheNextOn) {
    Seat seat;
    seat.w.SwitchedOn();
    ASSERT_EQ(SwitchOn(seat.w.files).end, Outcome::Switched);
    seat.Ship(kRelease2);
    EXPECT_TRUE(SwitchOn(seat.w.files).customizationUpdated);
    EXPECT_EQ(ReadBytes(seat.w.files.savedStock), kStock);
}

// What is no remembered customization is handled as before: a MicroStation update while ON is
// the new stock file for ON, and kept before OFF puts the stock file back.
TEST(CustomizationReleaseTest, AMicroStationUpdateIsStillANewStockFile) {
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "ON" : "OFF");
        Seat seat;
        ASSERT_EQ(SwitchOn(seat.w.files).end, Outcome::Switched);
        WriteBytes(seat.w.files.msConfig, kUpdated);
        const PlanResult result = on ? SwitchOn(seat.w.files) : SwitchOff(seat.w.files);
        ASSERT_EQ(result.end, Outcome::Switched);
        EXPECT_FALSE(result.customizationUpdated);
        ASSERT_EQ(result.kept.size(), 1u);
        EXPECT_FALSE(result.kept[0].earlierCustomization);
        EXPECT_EQ(ReadBytes(result.kept[0].backup), on ? kStock : kUpdated);
        EXPECT_EQ(ReadBytes(seat.w.files.savedStock), on ? kUpdated : kStock);
        EXPECT_EQ(ReadBytes(seat.w.files.msConfig), on ? kCustom : kStock);
    }
}

// Where an earlier program saved an earlier release as the stock copy, OFF passes it over, as
// it passes over the customization's own bytes: MicroStation's copy here, a kept backup there.
TEST(CustomizationReleaseTest, OffNeverPutsAnEarlierReleaseBackAsTheStockFile) {
    Seat seat;
    const ConfigFiles& f = seat.w.files;
    ASSERT_EQ(SwitchOn(f).end, Outcome::Switched);
    seat.Ship(kRelease2);
    WriteBytes(f.msConfig, kRelease2);
    WriteBytes(f.savedStock, kCustom); // the earlier release, saved over the stock copy
    ASSERT_EQ(SwitchOff(f).end, Outcome::Switched);
    EXPECT_EQ(ReadBytes(f.msConfig), kStock) << "from the customization's copy";

    // No saved copy at all: the newest kept backup that is no release of the customization.
    WriteBytes(f.msConfig, kRelease2);
    DeleteFileW(f.savedStock.c_str());
    DeleteFileW(f.customSavedStock.c_str());
    CreateDirectoryW(f.backupFolder.c_str(), nullptr);
    WriteBytes(f.backupFolder + L"\\msconfig.cfg.2026-12-01-080000.bak", kStock);
    Sleep(20);
    WriteBytes(f.backupFolder + L"\\msconfig.cfg.2026-12-02-080000.bak", kCustom);
    const PlanResult off = SwitchOff(f);
    ASSERT_EQ(off.end, Outcome::Switched);
    EXPECT_EQ(off.restoredFrom, f.backupFolder + L"\\msconfig.cfg.2026-12-01-080000.bak");
    EXPECT_EQ(ReadBytes(f.msConfig), kStock);

    // And with MicroStation's file holding the earlier release itself: the customization is
    // active all the same, and the same backup goes back.
    WriteBytes(f.msConfig, kCustom);
    const PlanResult fromEarlier = SwitchOff(f);
    ASSERT_EQ(fromEarlier.end, Outcome::Switched);
    EXPECT_EQ(fromEarlier.restoredFrom, f.backupFolder + L"\\msconfig.cfg.2026-12-01-080000.bak");
    EXPECT_EQ(ReadBytes(f.msConfig), kStock);
}

// OFF with no saved stock copy puts a kept stock file back over an earlier release: that release
// is held by no file once a new one has come, so it is kept first (once), as any content a switch
// replaces; the customization's current bytes are held by its own file and are not.
TEST(CustomizationReleaseTest, OffFromAKeptStockFileKeepsTheEarlierReleaseItReplaces) {
    Seat seat;
    const ConfigFiles& f = seat.w.files;
    ASSERT_EQ(SwitchOn(f).end, Outcome::Switched);
    seat.Ship(kRelease2);
    DeleteFileW(f.savedStock.c_str());
    DeleteFileW(f.customSavedStock.c_str());
    CreateDirectoryW(f.backupFolder.c_str(), nullptr);
    WriteBytes(f.backupFolder + L"\\msconfig.cfg.2026-12-01-080000.bak", kStock);
    const std::multiset<std::string> before = seat.Kept();

    const PlanResult off = SwitchOff(f);
    ASSERT_EQ(off.end, Outcome::Switched);
    EXPECT_EQ(ReadBytes(f.msConfig), kStock);
    ASSERT_EQ(off.kept.size(), 1u);
    EXPECT_TRUE(off.kept[0].earlierCustomization);
    EXPECT_EQ(off.kept[0].file, f.msConfig);
    EXPECT_EQ(ReadBytes(off.kept[0].backup), kCustom);
    std::multiset<std::string> after = before;
    after.insert(kCustom);
    EXPECT_EQ(seat.Kept(), after);

    // The same again: the release is kept already, and the current one is its own file's.
    for (const char* installed : {kCustom, kRelease2}) {
        WriteBytes(f.msConfig, installed);
        const PlanResult again = SwitchOff(f);
        ASSERT_EQ(again.end, Outcome::Switched);
        EXPECT_TRUE(again.kept.empty());
        EXPECT_EQ(ReadBytes(f.msConfig), kStock);
    }
    EXPECT_EQ(seat.Kept(), after);
}

// The memory must be on disk before MicroStation's file holds the customization: where it
// cannot be written, nothing is copied, and where it cannot be read, nothing is decided.
TEST(CustomizationReleaseTest, OnCopiesNothingWhenItCannotRemember) {
    Seat seat;
    const std::wstring& memory = seat.w.files.memoryFile;
    WriteBytes(memory, "");
    SetFileAttributesW(memory.c_str(), FILE_ATTRIBUTE_READONLY);
    const PlanResult on = SwitchOn(seat.w.files);
    SetFileAttributesW(memory.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(on.end, Outcome::CopyFailed);
    ASSERT_TRUE(on.failure.has_value());
    EXPECT_EQ(on.failure->source, seat.w.files.customConfig);
    EXPECT_EQ(on.failure->destination, memory);
    EXPECT_EQ(ReadBytes(seat.w.files.msConfig), kStock);
    EXPECT_FALSE(Exists(seat.w.files.savedStock));

    DeleteFileW(memory.c_str());
    CreateDirectoryW(memory.c_str(), nullptr);
    const PlanResult unread = SwitchOn(seat.w.files);
    EXPECT_EQ(unread.end, Outcome::Unreadable);
    ASSERT_TRUE(unread.failure.has_value());
    EXPECT_EQ(unread.failure->source, memory);
    EXPECT_EQ(ReadBytes(seat.w.files.msConfig), kStock);
}

// The memory is replaced whole, through the engine, so a power cut leaves it as it was or with
// its new line; the settings file is never written for it.
TEST(CustomizationReleaseTest, TheSettingsFileIsNeverWrittenForTheMemory) {
    Seat seat;
    const std::wstring ini = seat.w.root / L"ZorvBridge.ini";
    WriteBytes(ini, "[Configuration Status]\r\nStatus=OFF\r\n");
    const SettingsFileAt settings(ini);
    ASSERT_EQ(SwitchOn(seat.w.files).end, Outcome::Switched);
    EXPECT_EQ(ReadBytes(ini), "[Configuration Status]\r\nStatus=OFF\r\n");
    EXPECT_TRUE(Exists(seat.w.files.memoryFile));
}
