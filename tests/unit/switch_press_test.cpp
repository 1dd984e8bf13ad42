#include "window/switch_press.h"

#include "startup/settings_file.h"
#include "support/brief_file_hold.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using file_replace::Step;
using switch_press::Outcome;
using switch_press::PressResult;

namespace {

constexpr char kStock[] = "# stock configuration\r\n";
constexpr char kCustom[] = "# customization\r\n";
constexpr char kSettingsOff[] = "[Configuration Status]\r\nStatus=OFF\r\n";
constexpr char kSettingsOn[] = "[Configuration Status]\r\nStatus=ON\r\n";

// A workstation in a temporary folder, its settings file saying OFF.
class PressTest : public ::testing::Test {
  protected:
    PressTest() : settings_(root / L"ZorvBridge.ini") {
        files = {root / L"msconfig.cfg", root / L"amsconfig.cfg", root / L"zorv-amsconfig.cfg",
                 root / L"KVmsconfig.cfg", root / L"Backup"};
        WriteBytes(files.msConfig, kStock);
        WriteBytes(files.customConfig, kCustom);
        WriteBytes(ini(), kSettingsOff);
    }

    std::wstring ini() const { return root / L"ZorvBridge.ini"; }
    std::wstring Record() const {
        return Module1::ReadProfileValue(Module1::kStatusSection, Module1::kStatusKey);
    }

    PressResult PressOn() {
        return switch_press::RecordAndSwitch(Module1::kStatusOn, switch_plans::SwitchOn, files,
                                             switch_press::FrontEnd::Window);
    }

    TempFolder root;
    config_paths::ConfigFiles files;
    MessageRecorder messages;

  private:
    SettingsFileAt settings_;
};

// The last copy of ON fails; answer runs once, at that moment, for what else happens then.
StepFaults::Answer LastCopyFailsAnd(const config_paths::ConfigFiles& files,
                                    const std::function<void()>& answer) {
    return [files, answer](Step step, const std::wstring& path) -> DWORD {
        if (step != Step::FreeToReplace || path != files.msConfig)
            return 0;
        if (answer)
            answer();
        return ERROR_DISK_FULL;
    };
}

} // namespace

TEST_F(PressTest, ASettingsFileHeldForAMomentIsWaitedFor) {
    {
        BriefFileHold hold(ini(), 150);
        ASSERT_TRUE(hold.held());
        EXPECT_EQ(PressOn().outcome, Outcome::Switched);
    }
    EXPECT_EQ(Record(), L"ON");
    EXPECT_EQ(ReadBytes(files.msConfig), kCustom);
}

// Held past the wait, with no sharing, or shared for writing but not reading: without the
// file's bytes the press could not undo its record either, so it writes nothing.
TEST_F(PressTest, ASettingsFileHeldLongerThanTheWaitChangesNothing) {
    for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_WRITE}}) {
        SCOPED_TRACE(share);
        PressResult result;
        {
            BriefFileHold hold(ini(), 1500, share);
            ASSERT_TRUE(hold.held());
            result = PressOn();
        }
        EXPECT_EQ(result.outcome, Outcome::NotRecorded);
        EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(ReadBytes(ini()), kSettingsOff);
        EXPECT_EQ(ReadBytes(files.msConfig), kStock);
    }
}

TEST_F(PressTest, ASettingsFileHeldForAMomentAtTheRestoreIsPutBackAllTheSame) {
    std::unique_ptr<BriefFileHold> hold;
    const std::wstring settings = ini();
    StepFaults faults(LastCopyFailsAnd(files, [&] {
        if (!hold)
            hold = std::make_unique<BriefFileHold>(settings, 150);
    }));
    const PressResult result = PressOn();
    hold.reset();

    EXPECT_EQ(result.outcome, Outcome::CopyFailed);
    EXPECT_EQ(result.restoreError, 0u);
    EXPECT_EQ(ReadBytes(ini()), kSettingsOff);
    EXPECT_EQ(ReadBytes(files.msConfig), kStock);
    const std::wstring text = switch_press::DescribeFailedPress(result, L"ON");
    EXPECT_NE(text.find(L"The setting was left as it was."), std::wstring::npos) << text;
}

TEST_F(PressTest, ARestoreThatFailsIsToldAsItIs) {
    const std::wstring settings = ini();
    StepFaults faults(LastCopyFailsAnd(
        files, [settings] { SetFileAttributesW(settings.c_str(), FILE_ATTRIBUTE_READONLY); }));
    const PressResult result = PressOn();
    SetFileAttributesW(settings.c_str(), FILE_ATTRIBUTE_NORMAL);

    EXPECT_EQ(result.outcome, Outcome::CopyFailed);
    EXPECT_EQ(result.restoreError, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Record(), L"ON") << "the record could not be put back";
    EXPECT_EQ(ReadBytes(files.msConfig), kStock);

    const std::wstring text = switch_press::DescribeFailedPress(result, L"ON");
    EXPECT_EQ(text.find(L"left as it was"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"could not be put back"), std::wstring::npos) << text;
    EXPECT_NE(text.find(ini()), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"It now says \"ON\", and the next start will show that."), std::wstring::npos)
        << text;
}

// OFF finds the customization installed and no stock copy to put back, so the record goes back to
// ON. When that write fails, the box says so and what the file says now, never that the setting
// stays ON. The plan makes the settings file read-only once OFF is recorded.
TEST_F(PressTest, ARecordThatCannotBeSetBackToOnIsToldAsItIs) {
    WriteBytes(files.msConfig, kCustom);
    WriteBytes(ini(), kSettingsOn);
    const auto offThenReadOnly = [](const config_paths::ConfigFiles& on) {
        switch_plans::PlanResult result = switch_plans::SwitchOff(on);
        SetFileAttributesW(Module1::SettingsFilePath.c_str(), FILE_ATTRIBUTE_READONLY);
        return result;
    };
    const PressResult result = switch_press::RecordAndSwitch(Module1::kStatusOff, offThenReadOnly, files,
                                                             switch_press::FrontEnd::Window);
    SetFileAttributesW(ini().c_str(), FILE_ATTRIBUTE_NORMAL);

    EXPECT_EQ(result.outcome, Outcome::NoStockCopy);
    EXPECT_EQ(result.restoreError, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Record(), L"OFF") << "the record could not be set back";
    EXPECT_EQ(ReadBytes(files.msConfig), kCustom);

    switch_press::Report(result, Module1::kStatusOff, nullptr);
    ASSERT_EQ(messages.messages().size(), 1u);
    const std::wstring& text = messages.messages().back().text;
    EXPECT_EQ(text.find(L"The setting stays ON."), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"The setting could not be set back to ON in the settings file\n" + ini()),
              std::wstring::npos)
        << text;
    EXPECT_NE(text.find(L"It now says \"OFF\", and the next start will show that."), std::wstring::npos)
        << text;
}

TEST_F(PressTest, AnExceptionAfterTheRecordWasWrittenPutsItBack) {
    const auto throwingPlan = [](const config_paths::ConfigFiles&) -> switch_plans::PlanResult {
        throw std::runtime_error("out of memory");
    };
    EXPECT_THROW(switch_press::RecordAndSwitch(Module1::kStatusOn, throwingPlan, files,
                                               switch_press::FrontEnd::Window),
                 std::runtime_error);
    EXPECT_EQ(ReadBytes(ini()), kSettingsOff);
}

// The press goes on to the copies only when the settings writer says the record was written: the
// record written, no settings folder to write it in, and a value too long to keep whole.
TEST_F(PressTest, TheWriteDecidesWhetherAnythingIsCopied) {
    struct Case {
        const char* name;
        std::wstring setting;
        bool settingsFolderMissing;
        Outcome outcome;
        const char* settingsAfter; // the settings file's bytes afterwards
        bool copied;
    };
    const Case cases[] = {
        {"written", Module1::kStatusOn, false, Outcome::Switched, kSettingsOn, true},
        {"settings folder missing", Module1::kStatusOn, true, Outcome::NotRecorded, kSettingsOff, false},
        {"value too long", std::wstring(Module1::kMaxKeyOrValueLength + 1, L'x'), false, Outcome::TooLong,
         kSettingsOff, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(files.msConfig, kStock);
        WriteBytes(ini(), kSettingsOff);
        DeleteFileW(files.savedStock.c_str());
        const std::wstring missing = root / L"missing\\ZorvBridge.ini";
        const SettingsFileAt elsewhere(c.settingsFolderMissing ? missing : ini());

        const PressResult result = switch_press::RecordAndSwitch(c.setting, switch_plans::SwitchOn, files,
                                                                 switch_press::FrontEnd::Window);

        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(ReadBytes(ini()), c.settingsAfter);
        EXPECT_FALSE(Exists(missing));
        EXPECT_EQ(ReadBytes(files.msConfig), c.copied ? kCustom : kStock);
        EXPECT_EQ(Exists(files.savedStock), c.copied);
        EXPECT_EQ(Exists(files.customSavedStock), c.copied);
        DeleteFileW(files.customSavedStock.c_str());
    }
}

// A run ended while it replaced the settings file, on a volume without hard links, leaves the
// settings file moved aside. The next press puts it back when the settings file is missing, and
// removes it when the settings file holds the same bytes; one that holds others may be the only
// copy of them, and stays as it is, without stopping the press.
TEST_F(PressTest, TheSettingsFileMovedAsideIsRemovedOnlyWhenItsBytesAreHeld) {
    constexpr char kOtherSections[] =
        "[Office]\r\nOwner=Bridge team\r\n[Configuration Status]\r\nStatus=OFF\r\n";
    struct Case {
        const char* name;
        const char* settings; // nullptr: missing
        const char* aside;
        const char* settingsAfter;
        const char* asideAfter; // nullptr: gone
    };
    const Case cases[] = {
        {"the same bytes", kSettingsOff, kSettingsOff, kSettingsOn, nullptr},
        {"other sections only there", kSettingsOff, kOtherSections, kSettingsOn, kOtherSections},
        {"no settings file", nullptr, kOtherSections,
         "[Office]\r\nOwner=Bridge team\r\n[Configuration Status]\r\nStatus=ON\r\n", nullptr},
    };
    const std::wstring aside = root / L"zrv-ZorvBridge.ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(files.msConfig, kStock);
        DeleteFileW(files.savedStock.c_str());
        DeleteFileW(files.customSavedStock.c_str());
        DeleteFileW(ini().c_str());
        if (c.settings)
            WriteBytes(ini(), c.settings);
        WriteBytes(aside, c.aside);

        EXPECT_EQ(PressOn().outcome, Outcome::Switched);
        EXPECT_EQ(ReadBytes(ini()), c.settingsAfter);
        if (c.asideAfter)
            EXPECT_EQ(ReadBytes(aside), c.asideAfter);
        else
            EXPECT_FALSE(Exists(aside));
        EXPECT_EQ(ReadBytes(files.msConfig), kCustom);
        DeleteFileW(aside.c_str());
    }
}
