// The guards every press passes before it records anything, whichever front end runs it: one
// switch at a time on the computer, and no link followed.
#include "common/link_guard.h"
#include "common/machine_lock.h"
#include "startup/settings_file.h"
#include "window/switch_press.h"

#include "support/switch_lock_hold.h"

#include "config_workstation.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <algorithm>
#include <cwchar>

using config_workstation::kCustom;
using config_workstation::kStock;
using switch_press::Outcome;

namespace {

constexpr char kSettingsOff[] = "[Configuration Status]\r\nStatus=OFF\r\n";

class PressGuardsTest : public ::testing::Test {
  protected:
    PressGuardsTest() { WriteBytes(ini, kSettingsOff); }

    switch_press::PressResult PressOn() {
        return switch_press::RecordAndSwitch(Module1::kStatusOn, switch_plans::SwitchOn, station.files,
                                             switch_press::FrontEnd::Window);
    }
    std::string Record() const { return ReadBytes(ini); }

    config_workstation::Workstation station;
    std::wstring ini = station.root / L"ZorvBridge.ini";
    SettingsFileAt settings{ini};
    MessageRecorder messages;
};

} // namespace

TEST_F(PressGuardsTest, APressWaitsForAnotherToEndAndThenDecidesFromTheFilesAsTheyAreNow) {
    // The other press switches ON just before it lets go: an OFF pressed meanwhile finds the
    // customization installed, and a saved stock copy to put back, only if it waited.
    const SwitchLockHold other(400, [this] { station.SwitchedOn(); });
    const ULONGLONG start = GetTickCount64();
    const switch_press::PressResult result = switch_press::RecordAndSwitch(
        Module1::kStatusOff, switch_plans::SwitchOff, station.files, switch_press::FrontEnd::Window);
    // The press itself, not the test's whole run: the holder has held the lock since before it began.
    EXPECT_GE(GetTickCount64() - start, 350u);
    EXPECT_EQ(result.outcome, Outcome::Switched);
    EXPECT_EQ(ReadBytes(station.files.msConfig), kStock);
}

TEST_F(PressGuardsTest, ALockLeftByAKilledPressIsTakenAndItsLeftoversClearedUp) {
    // What a press killed while replacing msconfig.cfg leaves: the file moved aside, its copy
    // not yet in place.
    MoveFileW(station.files.msConfig.c_str(), (station.cad() + L"\\zrv-msconfig.cfg").c_str());
    WriteBytes(station.cad() + L"\\zrv1F.tmp", kCustom);
    const SwitchLockHold killed(SwitchLockHold::Abandoned{});

    const switch_press::PressResult result = PressOn();

    EXPECT_EQ(result.outcome, Outcome::Switched);
    EXPECT_EQ(ReadBytes(station.files.msConfig), kCustom);
    EXPECT_EQ(ReadBytes(station.files.savedStock), kStock);
    EXPECT_EQ(station.Names(station.cad()), (std::set<std::wstring>{L"amsconfig.cfg", L"msconfig.cfg"}));

    // The console's status, which only looks, sees no switch running either.
    const SwitchLockHold killedAgain(SwitchLockHold::Abandoned{});
    EXPECT_FALSE(MachineLock::HeldElsewhere(switch_press::kSwitchLockName));
}

// Wine 8 makes no links of the Windows kind: mklink and CreateSymbolicLinkW create nothing there,
// and a Unix symbolic link reads as an ordinary folder. So the system's answer is replaced here,
// and a folder or file named below is taken for a link.
class LinkSeam {
  public:
    explicit LinkSeam(std::wstring link) {
        link_() = std::move(link);
        previous_ = link_guard::SetLinkQuery([](const std::wstring& path) {
            return CompareStringOrdinal(path.c_str(), -1, link_().c_str(), -1, TRUE) == CSTR_EQUAL;
        });
    }
    ~LinkSeam() { link_guard::SetLinkQuery(previous_); }
    LinkSeam(const LinkSeam&) = delete;
    LinkSeam& operator=(const LinkSeam&) = delete;

  private:
    static std::wstring& link_() {
        static std::wstring path;
        return path;
    }
    link_guard::LinkQuery previous_ = nullptr;
};

TEST_F(PressGuardsTest, ALinkOnTheWayToAnyFileIsRefusedAndNothingChanges) {
    station.SwitchedOn();
    const std::vector<std::pair<const char*, std::wstring>> links = {
        {"the settings folder's parent", station.root.path()},
        {"MicroStation's config folder", station.cad()},
        {"the customization's config folder", station.custom()},
        {"the saved stock copy", station.files.savedStock},
        {"the customization's file", station.files.customConfig},
        {"the backup folder", station.files.backupFolder},
        {"the settings file", ini},
    };
    for (const auto& [name, link] : links) {
        SCOPED_TRACE(name);
        const std::set<std::wstring> names = station.Names();
        LinkSeam seam(link);
        for (auto plan : {switch_plans::SwitchOn, switch_plans::SwitchOff}) {
            const switch_press::PressResult result = switch_press::RecordAndSwitch(
                Module1::kStatusOff, plan, station.files, switch_press::FrontEnd::Window);
            EXPECT_EQ(result.outcome, Outcome::LinkRefused);
            EXPECT_EQ(result.linkPath, link);
        }
        EXPECT_EQ(Record(), kSettingsOff);
        EXPECT_EQ(ReadBytes(station.files.msConfig), kCustom);
        EXPECT_EQ(station.Names(), names);
        EXPECT_FALSE(Exists(station.files.backupFolder));
    }
}

TEST_F(PressGuardsTest, TheTopmostLinkIsNamedAndTheUserIsToldWhyNothingChanged) {
    LinkSeam seam(station.root.path());
    EXPECT_EQ(link_guard::FirstLinkAlong(station.files.msConfig), station.root.path());
    EXPECT_EQ(link_guard::FirstLinkAlong(L"C:\\"), L"");

    const switch_press::PressResult result = PressOn();
    switch_press::Report(result, Module1::kStatusOn, nullptr);
    ASSERT_EQ(messages.messages().size(), 1u);
    const ShownMessage& box = messages.messages()[0];
    EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONERROR));
    EXPECT_EQ(box.text, L"The path\n" + station.root.path() +
                            L"\nis a link (a symbolic link, a junction or a mount point), and a switch never "
                            L"follows one. Nothing was changed.\n\nFor assistance, contact the ZORV Solution "
                            L"Center at (555) 555-0147.");
}

// The setting is written into the settings file by its name: a second name of it elsewhere (a
// hard link, which Wine makes as Windows does) would have that file written too. The press is
// refused as for a link, and neither name's file changes.
TEST_F(PressGuardsTest, ASettingsFileWithASecondNameIsRefusedAndLeftAsItIs) {
    const std::wstring second = station.root / L"elsewhere.ini";
    EXPECT_FALSE(link_guard::HasOtherNames(ini));
    EXPECT_FALSE(link_guard::HasOtherNames(station.root / L"missing.ini"));
    ASSERT_TRUE(CreateHardLinkW(second.c_str(), ini.c_str(), nullptr));
    EXPECT_TRUE(link_guard::HasOtherNames(ini));

    const switch_press::PressResult result = PressOn();
    switch_press::Report(result, Module1::kStatusOn, nullptr);

    EXPECT_EQ(result.outcome, Outcome::LinkRefused);
    EXPECT_EQ(result.linkPath, ini);
    EXPECT_EQ(Record(), kSettingsOff);
    EXPECT_EQ(ReadBytes(second), kSettingsOff);
    EXPECT_EQ(ReadBytes(station.files.msConfig), kStock);
    EXPECT_FALSE(Exists(station.files.savedStock));
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(
        messages.messages()[0].text,
        L"The settings file\n" + ini +
            L"\nhas more than one name (a hard link), and a switch never writes into such a file: the "
            L"setting would change it under its other names too. Nothing was changed.\n\nFor assistance, "
            L"contact the ZORV Solution Center at (555) 555-0147.");

    // With its one name again, it is written as ever.
    ASSERT_TRUE(DeleteFileW(second.c_str()));
    EXPECT_FALSE(link_guard::HasOtherNames(ini));
    EXPECT_EQ(PressOn().outcome, Outcome::Switched);
    EXPECT_EQ(Record(), "[Configuration Status]\r\nStatus=ON\r\n");
}

TEST_F(PressGuardsTest, ALinkLeftWhereAKilledRunLeavesItsFilesIsNeverMovedOrRemoved) {
    // A leftover that is a link could point the clear-up anywhere: it is no file of ours.
    const std::wstring planted = station.cad() + L"\\zrv-msconfig.cfg";
    const std::wstring tmp = station.cad() + L"\\zrv2A.tmp";
    WriteBytes(planted, "not ours");
    WriteBytes(tmp, "a temporary file of ours");
    DeleteFileW(station.files.msConfig.c_str());
    LinkSeam seam(planted);

    EXPECT_EQ(file_replace::Leftovers(station.cad(), {L"msconfig.cfg"}),
              std::vector<std::wstring>{L"zrv2A.tmp"});
    file_replace::RecoverInterrupted(station.cad(), {L"msconfig.cfg"});

    EXPECT_EQ(ReadBytes(planted), "not ours");
    EXPECT_FALSE(Exists(tmp));
    EXPECT_FALSE(Exists(station.files.msConfig));
}

namespace {

// The entries that allow something in an object's rights, as "SID: mask" lines.
std::vector<std::wstring> AllowedEntries(HANDLE object) {
    DWORD size = 0;
    GetKernelObjectSecurity(object, DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::vector<BYTE> descriptor(size);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (size == 0 ||
        !GetKernelObjectSecurity(object, DACL_SECURITY_INFORMATION, descriptor.data(), size, &size) ||
        !GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted) || !present || !dacl)
        return {};
    std::vector<std::wstring> entries;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        wchar_t* sid = nullptr;
        ConvertSidToStringSidW(&allowed->SidStart, &sid);
        wchar_t mask[16];
        swprintf(mask, 16, L"0x%08lX", allowed->Mask);
        entries.push_back(std::wstring(sid ? sid : L"?") + L": " + mask);
        LocalFree(sid);
    }
    return entries;
}

} // namespace

// Every signed-in user may wait for the lock and release it, and so may its owner, and no more:
// whoever's press made the lock cannot rewrite its rights (an owner rights entry, S-1-3-4, takes
// the owner's own right to read and change them away). Read back from the lock a press makes:
// Wine keeps an object's rights as it was made with them, its generic ones unmapped, while
// Windows maps the system's and the administrators' full control to the mutex's own rights.
TEST(SwitchLockTest, ItsOwnerMayOnlyWaitAndReleaseAsEverySignedInUserMay) {
    const MachineLock lock(switch_press::kSwitchLockName, 0);
    ASSERT_EQ(lock.state(), MachineLock::State::Taken);
    const ScopedHandle<HandleTraits> opened(OpenMutexW(READ_CONTROL, FALSE, switch_press::kSwitchLockName));
    ASSERT_TRUE(opened);
    std::vector<std::wstring> others;
    for (const std::wstring& entry : AllowedEntries(opened.get()))
        if (entry.rfind(L"S-1-5-18: ", 0) != 0 && entry.rfind(L"S-1-5-32-544: ", 0) != 0)
            others.push_back(entry);
    // SYNCHRONIZE | MUTEX_MODIFY_STATE: wait and release.
    EXPECT_EQ(others, (std::vector<std::wstring>{L"S-1-5-11: 0x00100001", L"S-1-3-4: 0x00100001"}));
}
