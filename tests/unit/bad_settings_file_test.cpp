// Settings files written by people and other tools: whatever their bytes, the window shows
// the status written out for each, and a press changes the status record and keeps the rest of
// the file, as the bytes written out for each show.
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

std::string Huge(const std::string& status) {
    std::string bytes = "[Other]\r\n";
    bytes.reserve(10u << 20);
    for (int i = 0; bytes.size() < (10u << 20); ++i)
        bytes += "Key" + std::to_string(i) + "=some value of the other tool\r\n";
    return bytes + "[Configuration Status]\r\nStatus=" + status + "\r\n";
}

std::string LongLine(const std::string& status) {
    return "[Configuration Status]\r\nLong=" + std::string(100000, 'x') + "\r\nStatus=" + status + "\r\n";
}

struct BadFile {
    const char* name;
    std::string bytes;
    bool active; // the window shows the customization as active
    // The file's bytes after a press of the other switch; empty for junk, whose bytes the profile
    // functions rewrite by rules of their own: the window tells what the record says then.
    std::string after;
};

void PrintTo(const BadFile& c, std::ostream* out) {
    *out << c.name;
}

// What the window shows for each file is written out: the profile functions' rules (sections
// and keys in any letter case, spaces and quotes around a value dropped, the first of two equal
// keys wins) and the program's own (only an exact ON counts). So are the bytes after the press:
// the record's line written afresh, CR LF line ends throughout, spaces around a section's name,
// a key or a value dropped, every other line kept. These are the bytes Wine's profile functions
// write; Windows' own may lay out a line they rewrite differently.
std::vector<BadFile> BadFiles() {
    using namespace std::string_literals;
    return {
        {"BinaryJunk", Junk(), false, ""},
        // Wine stops reading at the first NUL byte, and this file starts with two. A literal with
        // std::string's suffix keeps every NUL, and reads nothing past its end.
        {"NulBytes", "\0\0[Configuration Status]\r\nSta\0tus=ON\r\nStatus=ON\r\n\0"s, false, ""},
        {"TenMegabytes", Huge("ON"), true, Huge("OFF")},
        {"LineOf100000Characters", LongLine("ON"), true, LongLine("OFF")},
        {"NoNewlineAtTheEnd", "[Configuration Status]\r\nStatus=ON", true,
         "[Configuration Status]\r\nStatus=OFF\r\n"},
        {"LineFeedsOnly", "[Office]\nOwner=team\n[Configuration Status]\nStatus=ON\nNote=x\n", true,
         "[Office]\r\nOwner=team\r\n[Configuration Status]\r\nStatus=OFF\r\nNote=x\r\n"},
        // As Wine reads it, skipping the mark; Windows may take the mark for part of the first line.
        {"Utf8ByteOrderMark", "\xEF\xBB\xBF[Configuration Status]\r\nStatus=ON\r\n", true,
         "\xEF\xBB\xBF[Configuration Status]\r\nStatus=OFF\r\n"},
        {"Utf16", Utf16Le("[Configuration Status]\r\nStatus=ON\r\n[Office]\r\nOwner=team\r\n"), true,
         Utf16Le("[Configuration Status]\r\nStatus=OFF\r\n[Office]\r\nOwner=team\r\n")},
        {"DuplicateSectionsAndKeys",
         "[Configuration Status]\r\nStatus=OFF\r\nStatus=ON\r\n[Configuration Status]\r\nStatus=ON\r\n",
         false,
         "[Configuration Status]\r\nStatus=ON\r\nStatus=ON\r\n[Configuration Status]\r\nStatus=ON\r\n"},
        {"KeyWithoutEquals", "[Configuration Status]\r\nStatus\r\nOther=1\r\n", false,
         "[Configuration Status]\r\nStatus=ON\r\nOther=1\r\n"},
        {"OtherLetterCase", "[CONFIGURATION STATUS]\r\nstatus=ON\r\n", true,
         "[CONFIGURATION STATUS]\r\nstatus=OFF\r\n"},
        {"SpacesAndQuotes", "[Configuration Status]\r\n  Status  =  \"ON\"  \r\nNote= ' x ' \r\n", true,
         "[Configuration Status]\r\nStatus=OFF\r\nNote=' x '\r\n"},
        {"SpacesAroundOn", "[ Configuration Status ]\r\nStatus =   ON   \r\n", true,
         "[Configuration Status]\r\nStatus=OFF\r\n"},
    };
}

// The status line and whether ON may be pressed, as a window opened on the settings file shows
// them.
struct Shown {
    std::wstring status;
    bool onEnabled = false;
};

Shown ShownByTheWindow() {
    Shown shown;
    {
        DWORD error = 0;
        std::unique_ptr<Form1> form = Form1::Open(GetModuleHandleW(nullptr), {}, error);
        if (!form)
            return shown;
        wchar_t status[256] = {};
        GetWindowTextW(form->Control(IDC_FORM1_TXT_STATUS), status, 256);
        shown = {status, IsWindowEnabled(form->Control(IDC_FORM1_CMD_YES)) != FALSE};
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    return shown;
}

switch_plans::PlanResult NoCopies(const config_paths::ConfigFiles&) {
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
    const Shown before = ShownByTheWindow();
    EXPECT_EQ(before.status, c.active ? form1::kStatusActiveText : form1::kStatusInactiveText);
    EXPECT_EQ(before.onEnabled, !c.active);
    EXPECT_TRUE(recorder.messages().empty());

    const auto result = switch_press::RecordAndSwitch(c.active ? Module1::kStatusOff : Module1::kStatusOn,
                                                      NoCopies, {}, switch_press::FrontEnd::Window);
    EXPECT_EQ(result.outcome, switch_press::Outcome::Switched);
    if (!c.after.empty()) {
        EXPECT_TRUE(ReadBytes(ini) == c.after) << "the file is not as written out after the press";
    }
    const Shown after = ShownByTheWindow();
    EXPECT_EQ(after.status, c.active ? form1::kStatusInactiveText : form1::kStatusActiveText);
    EXPECT_EQ(after.onEnabled, c.active);
}

INSTANTIATE_TEST_SUITE_P(Files, BadSettingsFileTest, ::testing::ValuesIn(BadFiles()),
                         [](const ::testing::TestParamInfo<BadFile>& info) {
                             return std::string(info.param.name);
                         });
