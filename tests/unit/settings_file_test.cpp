/*
 * Checks how single values are written to and read from an INI settings file, and how a snapshot
 * of that file is put back. The write and read functions take no path, so they reach the test's
 * file only through the redirection that the fixture sets up in a fresh temporary folder. Tests
 * lay out a file byte by byte or by a write, then compare the returned value with the raw bytes or
 * with what the Windows profile functions read, so a mistake shared by writer and reader would
 * still show. A recorder collects the message boxes, because some refusals must be announced and
 * other failures must stay silent.
 */
#include "startup/settings_file.h"

#include "common/app_info.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace Module1;

namespace {

// The order of the members matters. They are constructed from top to bottom, so folder exists
// before ini is built from it, and ini before settings takes it. They are destroyed in reverse, so
// settings is gone before the folder is.
class SettingsFileTest : public ::testing::Test {
  protected:
    TempFolder folder;
    std::wstring ini = folder / L"ZorvBridge.ini";
    SettingsFileAt settings{ini};
    MessageRecorder recorder;
};

std::wstring ReadDirect(const std::wstring& ini, const wchar_t* section, const wchar_t* key) {
    wchar_t buffer[1024] = {};
    GetPrivateProfileStringW(section, key, L"<none>", buffer, 1024, ini.c_str());
    return buffer;
}

} // namespace

TEST_F(SettingsFileTest, WritesTheStatusRecordAsTwoLinesAndReadsItBack) {
    EXPECT_GT(WriteProfileValue(kStatusSection, kStatusKey, kStatusOn), 0);
    EXPECT_EQ(ReadBytes(ini), "[Configuration Status]\r\nStatus=ON\r\n");
    EXPECT_EQ(ReadProfileValue(kStatusSection, kStatusKey), L"ON");

    EXPECT_GT(WriteProfileValue(kStatusSection, kStatusKey, kStatusOff), 0);
    EXPECT_EQ(ReadProfileValue(kStatusSection, kStatusKey), L"OFF");
    EXPECT_TRUE(recorder.messages().empty());
}

TEST_F(SettingsFileTest, RewritingTheStatusKeepsEveryOtherSectionAndKey) {
    WriteBytes(ini, "[Office]\r\nOwner=Bridge team\r\n[Configuration Status]\r\nStatus=OFF\r\nNote=kept\r\n");
    EXPECT_GT(WriteProfileValue(kStatusSection, kStatusKey, kStatusOn), 0);
    EXPECT_EQ(ReadBytes(ini),
              "[Office]\r\nOwner=Bridge team\r\n[Configuration Status]\r\nStatus=ON\r\nNote=kept\r\n");
}

TEST_F(SettingsFileTest, ReadsFilesLaidOutByOtherWritersAsTheProfileFunctionsDo) {
    // Letter case of section and key does not matter to the profile functions; the value's does.
    WriteBytes(ini, "[configuration status]\nSTATUS = on\n");
    EXPECT_EQ(ReadProfileValue(kStatusSection, kStatusKey), L"on");
    WritePrivateProfileStringW(L"Configuration Status", L"Status", L"ON", ini.c_str());
    EXPECT_EQ(ReadProfileValue(kStatusSection, kStatusKey), L"ON");
    EXPECT_GT(WriteProfileValue(L"Other", L"Key", L"value"), 0);
    EXPECT_EQ(ReadDirect(ini, L"Other", L"Key"), L"value");
}

TEST_F(SettingsFileTest, ValuesOfOneCharacterOrNoneReadAsEmpty) {
    struct Case {
        const char* stored;
        const wchar_t* read;
    };
    // A stored X reads the same as a missing key, while OK comes back whole, so two characters are
    // the shortest value a caller can tell from nothing.
    for (const Case& c : {Case{"X", L""}, Case{"", L""}, Case{"OK", L"OK"}, Case{"OFF", L"OFF"}}) {
        WriteBytes(ini, std::string("[Configuration Status]\r\nStatus=") + c.stored + "\r\n");
        EXPECT_EQ(ReadProfileValue(kStatusSection, kStatusKey), c.read) << c.stored;
    }
    EXPECT_EQ(ReadProfileValue(kStatusSection, L"NoSuchKey"), L"");
    EXPECT_EQ(ReadProfileValue(L"No Such Section", kStatusKey), L"");
}

TEST_F(SettingsFileTest, LongValuesReadBackCutTo254Characters) {
    // 255 is the longest value a write accepts. The direct read shows that all 255 characters are
    // on disk, so the last one is lost in reading, not in writing: 255 stored, 254 returned.
    const std::wstring value(255, L'v');
    ASSERT_GT(WriteProfileValue(kStatusSection, kStatusKey, value), 0);
    EXPECT_EQ(ReadDirect(ini, kStatusSection, kStatusKey), value);
    EXPECT_EQ(ReadProfileValue(kStatusSection, kStatusKey), value.substr(0, 254));
}

TEST_F(SettingsFileTest, KeysAndValuesOver255CharactersAreRefusedWithAMessage) {
    struct Case {
        size_t keyLength;
        size_t valueLength;
        int expected; // 1: written, -1: refused
    };
    // Key and value are limited separately, not by their sum: 255 and 2 make 257 together and are
    // written, while 256 on either side alone is refused. With 300 and 300 both limits are broken,
    // yet one message is expected.
    const Case cases[] = {{255, 2, 1}, {6, 255, 1}, {256, 2, -1}, {6, 256, -1}, {300, 300, -1}};
    for (const Case& c : cases) {
        // The accepted cases leave a file behind, so it is deleted for each case; otherwise the
        // check that nothing was written would find an earlier case's file.
        DeleteFileW(ini.c_str());
        // The recorder keeps its messages through the whole loop, so each case is judged by the
        // growth from this count.
        const size_t shownBefore = recorder.messages().size();
        const std::int32_t result = WriteProfileValue(kStatusSection, std::wstring(c.keyLength, L'k'),
                                                      std::wstring(c.valueLength, L'v'));
        SCOPED_TRACE(testing::Message() << "key " << c.keyLength << ", value " << c.valueLength);
        if (c.expected > 0) {
            EXPECT_GT(result, 0);
            EXPECT_EQ(recorder.messages().size(), shownBefore);
            continue;
        }
        EXPECT_EQ(result, -1);
        EXPECT_FALSE(Exists(ini)) << "nothing may be written";
        ASSERT_EQ(recorder.messages().size(), shownBefore + 1);
        const ShownMessage& shown = recorder.messages().back();
        EXPECT_EQ(shown.text, L"Can't write more than 255 characters for key or value.");
        EXPECT_EQ(shown.caption, app::kTitle);
        EXPECT_EQ(shown.type, static_cast<UINT>(MB_OK)) << "OK button, no icon";
    }
}

TEST_F(SettingsFileTest, ALongSectionNameIsNotLimited) {
    const std::wstring section(300, L's');
    EXPECT_GT(WriteProfileValue(section, kStatusKey, kStatusOn), 0);
    EXPECT_EQ(ReadProfileValue(section, kStatusKey), L"ON");
}

TEST_F(SettingsFileTest, ReadingAMissingFileGivesEmptyAndCreatesNothing) {
    EXPECT_EQ(ReadProfileValue(kStatusSection, kStatusKey), L"");
    EXPECT_FALSE(Exists(ini));
}

TEST_F(SettingsFileTest, WritingIntoAMissingFolderReturnsZeroSilently) {
    // This second redirection takes over from the fixture's, so the write aims at a folder that
    // isn't there. The result is 0 without a message, unlike the -1 with a message for an overlong
    // key or value.
    SettingsFileAt missing(folder / L"NoSuchFolder\\ZorvBridge.ini");
    EXPECT_EQ(WriteProfileValue(kStatusSection, kStatusKey, kStatusOn), 0);
    EXPECT_FALSE(Exists(folder / L"NoSuchFolder"));
    EXPECT_TRUE(recorder.messages().empty());
}

TEST_F(SettingsFileTest, AReadOnlySettingsFileIsNotWritten) {
    const std::string contents = "[Configuration Status]\r\nStatus=OFF\r\n";
    WriteBytes(ini, contents);
    SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_READONLY);
    // Clears the thread's last error, so the access-denied code found below must come from this
    // write and not from an earlier call. It also has to survive until the write returns.
    SetLastError(0);
    EXPECT_EQ(WriteProfileValue(kStatusSection, kStatusKey, kStatusOn), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ReadBytes(ini), contents);
}

TEST_F(SettingsFileTest, ARestoreUndoesAWriteExactly) {
    struct Case {
        const char* name;
        const char* before; // nullptr: no settings file
    };
    const Case cases[] = {
        {"no file", nullptr},
        {"no key", "[Office]\r\nOwner=team\r\n[Configuration Status]\r\nOther=1\r\n"},
        {"key in other letter case", "[configuration status]\r\nSTATUS=OFF\r\nOther=1\r\n"},
        // What the profile functions would not give back: quotes and spaces around the value,
        // a section left empty, comments, no line end at the end.
        {"quotes and spaces", "[Configuration Status]\r\nStatus = \"OFF\"  \r\n; kept by hand\r\n"},
        {"an empty section", "[Office]\r\nOwner=team\r\n[Configuration Status]\r\n"},
        {"no line end", "[Configuration Status]\nStatus=OFF"},
        {"a long value",
         "[Configuration Status]\r\nStatus="
         ""
         "0123456789012345678901234567890123456789"
         "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567"
         "8901234567890123456789012345678901234567890123456789012345678901234567890123456789012345"
         "678901234567890123456789\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's file must go first, or the case without a settings file would start
        // with one.
        DeleteFileW(ini.c_str());
        if (c.before)
            WriteBytes(ini, c.before);
        ProfileSnapshot snapshot;
        // The snapshot has to be taken before the write, as it is the state the restore returns
        // to. Both calls report success as 0, while the write between them reports it as a
        // positive number.
        ASSERT_EQ(SnapshotSettingsFile(snapshot), 0u);
        ASSERT_GT(WriteProfileValue(kStatusSection, kStatusKey, kStatusOn), 0);
        EXPECT_EQ(RestoreSettingsFile(snapshot), 0u);
        // Bytes are compared rather than values, so spacing, quotes and comments count too. Where
        // no file existed, the restore must delete the one the write created, not leave it empty.
        if (c.before)
            EXPECT_EQ(ReadBytes(ini), c.before);
        else
            EXPECT_FALSE(Exists(ini));
    }
}
