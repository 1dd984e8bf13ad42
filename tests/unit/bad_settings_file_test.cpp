// Settings files written by people and other tools: whatever their bytes, the window shows
// the status written out for each, and a press keeps the rest of the file as the profile
// functions keep it.
#include "startup/settings_file.h"
#include "window/main_window.h"
#include "window/switch_press.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace {

std::string Utf16Le(const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

std::string Junk() {
    std::mt19937 random(7);
    std::string bytes(4096, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

std::string Huge() {
    std::string bytes = "[Other]\r\n";
    bytes.reserve(10u << 20);
    for (int i = 0; bytes.size() < (10u << 20); ++i)
        bytes += "Key" + std::to_string(i) + "=some value of the other tool\r\n";
    return bytes + "[Configuration Status]\r\nStatus=ON\r\n";
}

struct BadFile {
    const char* name;
    std::string bytes;
    bool active; // the window shows the customization as active
};

void PrintTo(const BadFile& c, std::ostream* out) {
    *out << c.name;
}

// What the window shows for each file is written out: the profile functions' rules (sections
// and keys in any letter case, spaces and quotes around a value dropped, the first of two equal
// keys wins) and the program's own (only an exact ON counts).
std::vector<BadFile> BadFiles() {
    using namespace std::string_literals;
    return {
        {"BinaryJunk", Junk(), false},
        // Wine stops reading at the first NUL byte, and this file starts with two. A literal with
        // std::string's suffix keeps every NUL, and reads nothing past its end.
        {"NulBytes", "\0\0[Configuration Status]\r\nSta\0tus=ON\r\nStatus=ON\r\n\0"s, false},
        {"TenMegabytes", Huge(), true},
        {"LineOf100000Characters",
         "[Configuration Status]\r\nLong=" + std::string(100000, 'x') + "\r\nStatus=ON\r\n", true},
        {"NoNewlineAtTheEnd", "[Configuration Status]\r\nStatus=ON", true},
        {"LineFeedsOnly", "[Office]\nOwner=team\n[Configuration Status]\nStatus=ON\nNote=x\n", true},
        // As Wine reads it, skipping the mark; Windows may take the mark for part of the first line.
        {"Utf8ByteOrderMark", "\xEF\xBB\xBF[Configuration Status]\r\nStatus=ON\r\n", true},
        {"Utf16", Utf16Le("[Configuration Status]\r\nStatus=ON\r\n[Office]\r\nOwner=team\r\n"), true},
        {"DuplicateSectionsAndKeys",
         "[Configuration Status]\r\nStatus=OFF\r\nStatus=ON\r\n[Configuration Status]\r\nStatus=ON\r\n",
         false},
        {"KeyWithoutEquals", "[Configuration Status]\r\nStatus\r\nOther=1\r\n", false},
        {"OtherLetterCase", "[CONFIGURATION STATUS]\r\nstatus=ON\r\n", true},
        {"SpacesAndQuotes", "[Configuration Status]\r\n  Status  =  \"ON\"  \r\nNote= ' x ' \r\n", true},
        {"SpacesAroundOn", "[ Configuration Status ]\r\nStatus =   ON   \r\n", true},
    };
}

// The status value as the Windows profile functions give it, read independently.
std::wstring ProfileValue(const std::wstring& ini) {
    wchar_t value[256] = {};
    GetPrivateProfileStringW(L"Configuration Status", L"Status", L"", value, 255, ini.c_str());
    return value;
}

config_switch::PlanResult NoCopies(const config_switch::ConfigFiles&) {
    return {};
}

class BadSettingsFileTest : public ::testing::TestWithParam<BadFile> {
  protected:
    TempFolder folder;
    std::wstring ini = folder / L"ZorvBridge.ini";
    SettingsFileAt settings{ini};
    MessageRecorder recorder;
};

} // namespace

TEST_P(BadSettingsFileTest, ShowsAStatusByTheRulesAndAPressKeepsTheRestOfTheFile) {
    const BadFile& c = GetParam();
    WriteBytes(ini, c.bytes);
    const bool active = c.active;

    {
        DWORD error = 0;
        std::unique_ptr<Form1> form = Form1::Open(GetModuleHandleW(nullptr), {}, error);
        ASSERT_TRUE(form);
        wchar_t status[256] = {};
        GetWindowTextW(form->Control(IDC_FORM1_TXT_STATUS), status, 256);
        EXPECT_EQ(std::wstring(status), active ? form1::kStatusActiveText : form1::kStatusInactiveText);
        EXPECT_EQ(IsWindowEnabled(form->Control(IDC_FORM1_CMD_YES)) != FALSE, !active);
        EXPECT_TRUE(recorder.messages().empty());
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);

    // What the profile functions themselves make of the same file when the value is written: they
    // own the file's layout, so the platform is the yardstick here, and only a write of the
    // program's own making (another key, a whole section, its own writer) differs from it.
    const std::wstring expected = folder / L"expected.ini";
    WriteBytes(expected, c.bytes);
    WritePrivateProfileStringW(L"Configuration Status", L"Status", active ? L"OFF" : L"ON", expected.c_str());

    const auto result = switch_press::RecordAndSwitch(active ? Module1::kStatusOff : Module1::kStatusOn,
                                                      NoCopies, {}, switch_press::FrontEnd::Window);
    EXPECT_EQ(result.outcome, switch_press::Outcome::Switched);
    EXPECT_TRUE(ReadBytes(ini) == ReadBytes(expected))
        << "the file differs from the profile functions' own write";
    EXPECT_EQ(ProfileValue(ini), active ? L"OFF" : L"ON");
}

INSTANTIATE_TEST_SUITE_P(Files, BadSettingsFileTest, ::testing::ValuesIn(BadFiles()),
                         [](const ::testing::TestParamInfo<BadFile>& info) {
                             return std::string(info.param.name);
                         });
