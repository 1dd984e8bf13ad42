// Every press leaves one event in the Windows Application log, whichever front end made it.
// Wine keeps no events (see event_log.h), so what would be written is seen through the seam.
#include "common/event_log.h"
#include "common/link_guard.h"
#include "startup/settings_file.h"
#include "window/switch_press.h"

#include "support/stand_in_program.h"

#include "config_workstation.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <functional>
#include <map>
#include <memory>
#include <utility>

using config_workstation::kCustom;
using config_workstation::kStock;
using switch_press::FrontEnd;
using switch_press::Outcome;

namespace {

constexpr char kUpdated[] = "# stock configuration\nDEMO = stock, as an update wrote it\n";
constexpr char kSettingsOff[] = "[Configuration Status]\r\nStatus=OFF\r\n";
constexpr char kSettingsOn[] = "[Configuration Status]\r\nStatus=ON\r\n";
// The last string of a press that switched, with no process running from MicroStation's folder.
constexpr wchar_t kNotRunning[] = L"MicroStation running: no";

struct Written {
    std::wstring source;
    DWORD id = 0;
    WORD type = 0;
    std::vector<std::wstring> strings;
    std::wstring user;
};

std::vector<Written> g_written;
DWORD g_reporterAnswer = 0;

std::wstring SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text))
        return L"<none>";
    std::wstring result = text;
    LocalFree(text);
    return result;
}

DWORD Record(const std::wstring& source, const event_log::Event& event, PSID user) {
    g_written.push_back({source, event.id, static_cast<WORD>(event.type), event.strings, SidText(user)});
    return g_reporterAnswer;
}

// The user this test runs as, read from its own token.
std::wstring ThisUser() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    BYTE buffer[256] = {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    return SidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
}

class EventsRecorded {
  public:
    explicit EventsRecorded(DWORD answer = 0) : previous_(event_log::SetReporter(Record)) {
        g_written.clear();
        g_reporterAnswer = answer;
    }
    ~EventsRecorded() { event_log::SetReporter(previous_); }
    EventsRecorded(const EventsRecorded&) = delete;
    EventsRecorded& operator=(const EventsRecorded&) = delete;

  private:
    event_log::Reporter previous_;
};

// The press as a whole, on a workstation in a temporary folder.
struct Station {
    Station() { WriteBytes(ini, kSettingsOff); }
    config_workstation::Workstation w;
    std::wstring ini = w.root / L"ZorvBridge.ini";
    SettingsFileAt settings{ini};
    MessageRecorder boxes;
};

struct EventCase {
    const char* name;
    const wchar_t* setting;
    std::function<void(Station&)> arrange;
    Outcome outcome;
    DWORD id;
    WORD type;
    // The strings after the front end and the setting, written out; "*" stands for a part that
    // is checked by its beginning only (a system's reason, a backup's time in its name).
    std::function<std::vector<std::wstring>(const Station&)> strings;
};

void PrintTo(const EventCase& c, std::ostream* out) {
    *out << c.name;
}

// The last copy of ON fails, for reasons of its own.
DWORD LastCopyFails(file_replace::Step step, const std::wstring& path) {
    return step == file_replace::Step::FreeToReplace && path.size() > 12 &&
                   path.compare(path.size() - 12, 12, L"msconfig.cfg") == 0 &&
                   path.find(L"amsconfig") == std::wstring::npos
               ? ERROR_DISK_FULL
               : 0;
}

std::unique_ptr<StepFaults> g_faults;
HANDLE g_squatter = nullptr;
std::wstring g_link;

bool IsTheLink(const std::wstring& path) {
    return path == g_link;
}

const EventCase kEventCases[] = {
    {"switched ON", L"ON", [](Station&) {}, Outcome::Switched, 0x40000000 | 1000, EVENTLOG_INFORMATION_TYPE,
     [](const Station& s) {
         return std::vector<std::wstring>{s.w.files.msConfig, kNotRunning};
     }},
    {"switched OFF", L"OFF", [](Station& s) { s.w.SwitchedOn(); }, Outcome::Switched, 0x40000000 | 1001,
     EVENTLOG_INFORMATION_TYPE,
     [](const Station& s) {
         return std::vector<std::wstring>{s.w.files.msConfig, kNotRunning};
     }},
    {"OFF, nothing active", L"OFF", [](Station&) {}, Outcome::NotActive, 0x40000000 | 1002,
     EVENTLOG_INFORMATION_TYPE,
     [](const Station& s) {
         return std::vector<std::wstring>{s.w.files.msConfig, kNotRunning};
     }},
    {"OFF keeping MicroStation's update", L"OFF",
     [](Station& s) {
         s.w.SwitchedOn();
         WriteBytes(s.w.files.msConfig, kUpdated);
     },
     Outcome::Switched, 0x80000000 | 1003, EVENTLOG_WARNING_TYPE,
     [](const Station& s) {
         return std::vector<std::wstring>{s.w.files.msConfig + L" was kept in " + s.w.files.backupFolder +
                                              L"\\msconfig.cfg.*",
                                          kNotRunning};
     }},
    {"ON taking a new release of the customization", L"ON",
     [](Station& s) {
         s.w.files.memoryFile = s.w.root / L"Customizations.sha256";
         ASSERT_EQ(switch_plans::SwitchOn(s.w.files).end, Outcome::Switched);
         WriteBytes(s.w.files.customConfig, "# customization, its next release\nDEMO = zorv-bridge 2\n");
     },
     Outcome::Switched, 0x40000000 | 1004, EVENTLOG_INFORMATION_TYPE,
     [](const Station& s) {
         return std::vector<std::wstring>{s.w.files.msConfig, s.w.files.customConfig,
                                          s.w.files.msConfig + L" was kept in " + s.w.files.backupFolder +
                                              L"\\msconfig.cfg.*",
                                          kNotRunning};
     }},
    {"setting not saved", L"ON",
     [](Station& s) { SetFileAttributesW(s.ini.c_str(), FILE_ATTRIBUTE_READONLY); }, Outcome::NotRecorded,
     0xC0000000 | 1100, EVENTLOG_ERROR_TYPE,
     [](const Station& s) {
         return std::vector<std::wstring>{s.ini, L"*(error 5)"};
     }},
    {"copy failed", L"ON", [](Station&) { g_faults = std::make_unique<StepFaults>(LastCopyFails); },
     Outcome::CopyFailed, 0xC0000000 | 1101, EVENTLOG_ERROR_TYPE,
     [](const Station& s) {
         return std::vector<std::wstring>{s.w.files.customConfig, s.w.files.msConfig, L"*(error 112)",
                                          L"The setting was left as it was.", L""};
     }},
    {"empty source", L"ON", [](Station& s) { WriteBytes(s.w.files.customConfig, ""); }, Outcome::EmptySource,
     0xC0000000 | 1102, EVENTLOG_ERROR_TYPE,
     [](const Station& s) {
         return std::vector<std::wstring>{s.w.files.customConfig, L"The setting was left as it was.", L""};
     }},
    {"backup not written", L"OFF",
     [](Station& s) {
         s.w.SwitchedOn();
         WriteBytes(s.w.files.msConfig, kUpdated);
         WriteBytes(s.w.files.backupFolder, "a file where the backup folder should be");
     },
     Outcome::BackupFailed, 0xC0000000 | 1103, EVENTLOG_ERROR_TYPE,
     [](const Station& s) {
         return std::vector<std::wstring>{s.w.files.msConfig, s.w.files.backupFolder + L"\\msconfig.cfg.*",
                                          L"*", L"The setting was left as it was.", L""};
     }},
    {"no stock copy", L"OFF",
     [](Station& s) {
         WriteBytes(s.ini, kSettingsOn);
         WriteBytes(s.w.files.msConfig, kCustom);
     },
     Outcome::NoStockCopy, 0xC0000000 | 1104, EVENTLOG_ERROR_TYPE,
     [](const Station& s) {
         return std::vector<std::wstring>{s.w.files.msConfig, L"The setting stays ON.", L""};
     }},
    {"unreadable", L"OFF",
     [](Station&) {
         g_faults =
             std::make_unique<StepFaults>([](file_replace::Step step, const std::wstring& path) -> DWORD {
                 return step == file_replace::Step::OpenSource &&
                                path.find(L"\\msconfig.cfg") != std::wstring::npos
                            ? ERROR_CRC
                            : 0;
             });
     },
     Outcome::Unreadable, 0xC0000000 | 1105, EVENTLOG_ERROR_TYPE,
     [](const Station& s) {
         return std::vector<std::wstring>{s.w.files.msConfig, L"*(error 23)",
                                          L"The setting was left as it was.", L""};
     }},
    {"record not put back", L"ON",
     [](Station& s) {
         const std::wstring ini = s.ini;
         g_faults =
             std::make_unique<StepFaults>([ini](file_replace::Step step, const std::wstring& path) -> DWORD {
                 if (LastCopyFails(step, path) == 0)
                     return 0;
                 SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_READONLY);
                 return ERROR_DISK_FULL;
             });
     },
     Outcome::CopyFailed, 0xC0000000 | 1106, EVENTLOG_ERROR_TYPE,
     [](const Station& s) {
         return std::vector<std::wstring>{s.ini, L"*(error 5)", L"ON",
                                          L"The configuration file " + s.w.files.customConfig +
                                              L" could not be copied to " + s.w.files.msConfig,
                                          L""};
     }},
    {"another switch running", L"ON",
     [](Station&) {
         // An object of another kind under the lock's name: the lock cannot be had at all, which
         // a press tells as it tells another switch running (a real one waits ten seconds).
         g_squatter = CreateEventW(nullptr, TRUE, FALSE, L"Global\\ZorvBridgeOnOff.Switch");
     },
     Outcome::Busy, 0x80000000 | 1107, EVENTLOG_WARNING_TYPE,
     [](const Station&) { return std::vector<std::wstring>{L"10"}; }},
    {"link refused", L"ON",
     [](Station& s) {
         g_link = s.w.cad();
         link_guard::SetLinkQuery(IsTheLink);
     },
     Outcome::LinkRefused, 0xC0000000 | 1108, EVENTLOG_ERROR_TYPE,
     [](const Station& s) {
         return std::vector<std::wstring>{s.w.cad(),
                                          L"a link (a symbolic link, a junction or a mount point)"};
     }},
    {"settings file with a second name", L"ON",
     [](Station& s) { CreateHardLinkW((s.w.root / L"elsewhere.ini").c_str(), s.ini.c_str(), nullptr); },
     Outcome::LinkRefused, 0xC0000000 | 1108, EVENTLOG_ERROR_TYPE,
     [](const Station& s) {
         return std::vector<std::wstring>{s.ini, L"a file with more than one name (a hard link)"};
     }},
};

class EventTest : public ::testing::TestWithParam<EventCase> {};

void ExpectStrings(const std::vector<std::wstring>& seen, const std::vector<std::wstring>& expected) {
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        const std::wstring& want = expected[i];
        const size_t star = want.find(L'*');
        if (star == std::wstring::npos) {
            EXPECT_EQ(seen[i], want) << "string " << i;
        } else {
            EXPECT_EQ(seen[i].substr(0, star), want.substr(0, star))
                << "string " << i << ": " << std::string(seen[i].begin(), seen[i].end());
            const std::wstring tail = want.substr(star + 1);
            EXPECT_EQ(seen[i].size() >= tail.size() ? seen[i].substr(seen[i].size() - tail.size()) : seen[i],
                      tail)
                << "string " << i;
        }
    }
}

} // namespace

TEST_P(EventTest, OneEventForEveryPressWithItsKindTheFrontEndTheSettingTheFilesAndTheUser) {
    const EventCase& c = GetParam();
    for (const FrontEnd frontEnd : {FrontEnd::Window, FrontEnd::Console}) {
        SCOPED_TRACE(frontEnd == FrontEnd::Window ? "window" : "console");
        Station station;
        c.arrange(station);
        const EventsRecorded events;
        const FedProcesses nothingRunning({});
        const switch_press::PressResult result = switch_press::RecordAndSwitch(
            c.setting, c.setting == std::wstring(L"ON") ? switch_plans::SwitchOn : switch_plans::SwitchOff,
            station.w.files, frontEnd);
        g_faults.reset();
        link_guard::SetLinkQuery(nullptr);
        if (g_squatter)
            CloseHandle(std::exchange(g_squatter, nullptr));
        SetFileAttributesW(station.ini.c_str(), FILE_ATTRIBUTE_NORMAL);

        EXPECT_EQ(result.outcome, c.outcome);
        ASSERT_EQ(g_written.size(), 1u) << "one event a press";
        const Written& event = g_written[0];
        EXPECT_EQ(event.source, L"ZORV Bridge On-Off");
        EXPECT_EQ(event.id, c.id);
        EXPECT_EQ(event.type, c.type);
        EXPECT_EQ(event.user, ThisUser());
        std::vector<std::wstring> expected = {frontEnd == FrontEnd::Window ? L"window" : L"console",
                                              c.setting};
        const std::vector<std::wstring> more = c.strings(station);
        expected.insert(expected.end(), more.begin(), more.end());
        ExpectStrings(event.strings, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, EventTest, ::testing::ValuesIn(kEventCases));

TEST(EventWriteTest, AnEventThatCannotBeWrittenChangesNothingOfThePress) {
    for (const DWORD answer : {0ul, static_cast<unsigned long>(ERROR_ACCESS_DENIED)}) {
        SCOPED_TRACE(answer);
        Station station;
        station.w.SwitchedOn();
        WriteBytes(station.w.files.msConfig, kUpdated);
        const EventsRecorded events(answer);
        const switch_press::PressResult result = switch_press::RecordAndSwitch(
            Module1::kStatusOff, switch_plans::SwitchOff, station.w.files, FrontEnd::Console);
        EXPECT_EQ(result.outcome, Outcome::Switched);
        EXPECT_EQ(result.kept.size(), 1u);
        EXPECT_EQ(g_written.size(), 1u);
        EXPECT_EQ(ReadBytes(station.ini), "[Configuration Status]\r\nStatus=OFF\r\n");
        EXPECT_EQ(ReadBytes(station.w.files.msConfig), kStock);
        EXPECT_TRUE(station.boxes.messages().empty());
    }
}

// After a press that switched, its event says whether MicroStation was running, and its box says
// when the switch takes effect; a press that did not switch does not look. The process list is
// fed: see programs_running_test.cpp for why.
TEST(EventWriteTest, APressThatSwitchedSaysWhetherMicroStationWasRunning) {
    constexpr wchar_t kUstation[] = L"C:\\Bentley\\Program\\MicroStation\\ustation.exe";
    constexpr wchar_t kTakesEffect[] = L" takes effect once MicroStation is closed and started again. Until "
                                       L"then, it keeps the configuration it started with.";
    const std::wstring before =
        L"MicroStation is running. It reads its configuration only when it starts, so ";
    struct Case {
        const char* name;
        const wchar_t* setting;
        std::function<void(Station&)> arrange;
        std::vector<FedProcess> processes;
        std::vector<std::wstring> boxes;
        const wchar_t* lastString;
    };
    // Process ids that are no multiple of 4 are none of Windows' or Wine's own.
    const Case cases[] = {
        {"ON while MicroStation runs",
         L"ON",
         [](Station&) {},
         {{9001, kUstation, 0}},
         {before + L"the ZORV Bridge MicroStation Customization" + kTakesEffect},
         L"MicroStation running: yes"},
        {"OFF while MicroStation runs",
         L"OFF",
         [](Station& s) { s.w.SwitchedOn(); },
         {{9001, kUstation, 0}},
         {before + L"MicroStation's own configuration" + kTakesEffect},
         L"MicroStation running: yes"},
        {"ON while two processes cannot be looked at",
         L"ON",
         [](Station&) {},
         {{9001, L"", ERROR_ACCESS_DENIED}, {9005, L"", ERROR_ACCESS_DENIED}},
         {},
         L"MicroStation running: unknown (2 processes could not be looked at)"},
        {"ON while one cannot be looked at",
         L"ON",
         [](Station&) {},
         {{9001, L"", ERROR_ACCESS_DENIED}},
         {},
         L"MicroStation running: unknown (1 process could not be looked at)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station station;
        c.arrange(station);
        const EventsRecorded events;
        const FedProcesses fed(c.processes);
        const switch_press::PressResult result = switch_press::RecordAndSwitch(
            c.setting, c.setting == std::wstring(L"ON") ? switch_plans::SwitchOn : switch_plans::SwitchOff,
            station.w.files, FrontEnd::Window);
        switch_press::Report(result, c.setting, nullptr);

        EXPECT_EQ(result.outcome, Outcome::Switched);
        ASSERT_EQ(g_written.size(), 1u);
        EXPECT_EQ(g_written[0].strings.back(), c.lastString);
        std::vector<std::wstring> shown;
        for (const ShownMessage& message : station.boxes.messages()) {
            shown.push_back(message.text);
            EXPECT_EQ(message.type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
        }
        EXPECT_EQ(shown, c.boxes);
    }

    // An empty source stops the press: nothing was switched, so nothing is looked at.
    Station station;
    WriteBytes(station.w.files.customConfig, "");
    const EventsRecorded events;
    const FedProcesses fed({{9001, kUstation, 0}});
    const switch_press::PressResult result = switch_press::RecordAndSwitch(
        Module1::kStatusOn, switch_plans::SwitchOn, station.w.files, FrontEnd::Window);
    EXPECT_EQ(result.outcome, Outcome::EmptySource);
    EXPECT_EQ(fed.asked(), 0);
    ASSERT_EQ(g_written.size(), 1u);
    EXPECT_EQ(g_written[0].strings.size(), 5u) << "the front end, the setting, the file, the record, kept";
}

// The same with the system's own process list (Wine lets every process be looked at): a
// stand-in started from MicroStation's folder is MicroStation, one of the same name from a folder
// whose name only begins the same is not.
TEST(EventWriteTest, TheEventSaysWhetherAProgramRanFromMicroStationsFolder) {
    constexpr wchar_t kUstation[] = L"C:\\Bentley\\Program\\MicroStation\\ustation.exe";
    struct Case {
        const wchar_t* standIn; // nullptr: none
        const wchar_t* lastString;
        std::vector<std::wstring> images;
    };
    const Case cases[] = {
        {nullptr, L"MicroStation running: no", {}},
        {kUstation, L"MicroStation running: yes", {kUstation}},
        {L"C:\\Bentley\\Program\\MicroStationX\\ustation.exe", L"MicroStation running: no", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.standIn ? std::wstring(c.standIn) : L"none");
        Station station;
        const EventsRecorded events;
        std::unique_ptr<StandInProgram> standIn;
        if (c.standIn) {
            standIn = std::make_unique<StandInProgram>(c.standIn);
            ASSERT_TRUE(standIn->running());
        }
        const switch_press::PressResult result = switch_press::RecordAndSwitch(
            Module1::kStatusOn, switch_plans::SwitchOn, station.w.files, FrontEnd::Console);
        EXPECT_EQ(result.outcome, Outcome::Switched);
        EXPECT_EQ(result.microStation.images, c.images);
        ASSERT_EQ(g_written.size(), 1u);
        EXPECT_EQ(g_written[0].strings.back(), c.lastString);
    }
}

namespace {

// Each event's id as Event Viewer looks it up in the exe's message table, and how many
// insertion strings its sentence takes.
struct Sentence {
    DWORD id;
    int inserts;
    const wchar_t* start; // the sentence's first words
};

} // namespace

TEST(MessageTableTest, TheExeHasASentenceForEveryEventWithEveryInsertInIt) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring exe = path;
    exe.resize(exe.find_last_of(L'\\'));
    exe += L"\\ZorvBridgeOnOff.exe";
    HMODULE module =
        LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    const Sentence sentences[] = {
        {0x40000000 | 1000, 4, L"The ZORV Bridge MicroStation Customization was switched <2> from the <1>"},
        {0x40000000 | 1001, 4, L"The ZORV Bridge MicroStation Customization was switched <2> from the <1>"},
        {0x40000000 | 1002, 4,
         L"<2> was chosen from the <1>, and the ZORV Bridge MicroStation Customization was not active"},
        {0x80000000 | 1003, 4, L"<2> was chosen from the <1> and the switch was made."},
        {0xC0000000 | 1100, 4, L"<2> was chosen from the <1>, but the setting could not be saved"},
        {0xC0000000 | 1101, 7,
         L"<2> was chosen from the <1>, but the configuration file <3> could not be copied"},
        {0xC0000000 | 1102, 5, L"<2> was chosen from the <1>, but the configuration file <3> is empty"},
        {0xC0000000 | 1103, 7, L"<2> was chosen from the <1>, but the content of <3> needed keeping"},
        {0xC0000000 | 1104, 5, L"<2> was chosen from the <1>, but no saved copy"},
        {0xC0000000 | 1105, 6,
         L"<2> was chosen from the <1>, but the configuration file <3> could not be read"},
        {0xC0000000 | 1106, 7, L"<2> was chosen from the <1> and the switch could not be made"},
        {0x80000000 | 1107, 3, L"<2> was chosen from the <1>, but another switch was running"},
        {0xC0000000 | 1108, 4,
         L"<2> was chosen from the <1>, but <3> is <4>, and a switch never goes through one"},
        {0x80000000 | 1200, 3, L"Before the switch chosen from the <1> (<2>)"},
    };
    const std::wstring inserts[] = {L"<1>", L"<2>", L"<3>", L"<4>", L"<5>", L"<6>", L"<7>", L"<8>"};
    DWORD_PTR arguments[8];
    for (int i = 0; i < 8; ++i)
        arguments[i] = reinterpret_cast<DWORD_PTR>(inserts[i].c_str());
    for (const Sentence& sentence : sentences) {
        SCOPED_TRACE(sentence.id & 0xFFFF);
        wchar_t text[2048] = {};
        const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                            module, sentence.id, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                            text, 2048, reinterpret_cast<va_list*>(arguments));
        ASSERT_GT(length, 0u) << "no sentence, error " << GetLastError();
        const std::wstring shown(text, length);
        EXPECT_EQ(shown.rfind(sentence.start, 0), 0u) << std::string(shown.begin(), shown.end());
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(shown.find(inserts[i]) != std::wstring::npos, i < sentence.inserts)
                << "insert " << i + 1 << " in: " << std::string(shown.begin(), shown.end());
        EXPECT_EQ(shown.find(L'%'), std::wstring::npos);
    }
    FreeLibrary(module);
}

TEST(EventWriteTest, TheClearUpAfterAKilledRunIsAnEventOfItsOwnBeforeThePresss) {
    Station station;
    // A press killed while replacing msconfig.cfg: the file moved aside, a temporary file left.
    const std::wstring aside = station.w.cad() + L"\\zrv-msconfig.cfg";
    const std::wstring temp = station.w.cad() + L"\\zrv2B.tmp";
    MoveFileW(station.w.files.msConfig.c_str(), aside.c_str());
    WriteBytes(temp, "half a copy");
    const EventsRecorded events;

    const switch_press::PressResult result = switch_press::RecordAndSwitch(
        Module1::kStatusOn, switch_plans::SwitchOn, station.w.files, FrontEnd::Console);

    EXPECT_EQ(result.outcome, Outcome::Switched);
    ASSERT_EQ(g_written.size(), 2u);
    EXPECT_EQ(g_written[0].id, 0x80000000u | 1200);
    EXPECT_EQ(g_written[0].type, EVENTLOG_WARNING_TYPE);
    EXPECT_EQ(g_written[0].strings,
              (std::vector<std::wstring>{L"console", L"ON",
                                         aside + L": put back as " + station.w.files.msConfig + L"\r\n" +
                                             temp + L": removed"}));
    EXPECT_EQ(g_written[1].id, 0x40000000u | 1000);
    EXPECT_EQ(ReadBytes(station.w.files.savedStock), kStock);
}

namespace {

// MicroStation's file rewritten while the customization was on, so the press keeps it first;
// then the press's last copy fails.
void UpdatedWhileOnThenTheLastCopyFails(Station& s) {
    s.w.SwitchedOn();
    WriteBytes(s.w.files.msConfig, kUpdated);
    g_faults = std::make_unique<StepFaults>(LastCopyFails);
}

} // namespace

// A press that kept content in a backup and then failed tells the backup, in its box and in its
// event: the next press finds the content kept already and so would never tell of it. Made by a
// failing ON after MicroStation's file was edited by hand (the older stock copy is kept), a
// failing OFF after the same (MicroStation's file is kept), an ON whose second backup fails,
// and a clear-up after a killed run that kept what it found moved aside and then met a file it
// could not keep.

TEST(EventWriteTest, ABackupKeptByAPressThatThenFailedIsToldInItsBoxAndItsEvent) {
    constexpr wchar_t kMicroStationsFile[] =
        L"MicroStation's configuration file differed from what the last switch left in it (MicroStation may "
        L"have updated it, it may have been edited, or the customization's file has changed since). Its "
        L"content was kept in\n";
    constexpr wchar_t kStockCopy[] =
        L"MicroStation's configuration file differed from the stock copy saved at "
        L"the last switch. The older stock copy was kept in\n";
    struct Case {
        const char* name;
        const wchar_t* setting;
        std::function<void(Station&)> arrange;
        Outcome outcome;
        std::wstring config_paths::ConfigFiles::*keptFile;
        const char* keptBytes;
        const wchar_t* notice;
    };
    HANDLE held = INVALID_HANDLE_VALUE;
    const Case cases[] = {
        {"ON", L"ON", UpdatedWhileOnThenTheLastCopyFails, Outcome::CopyFailed,
         &config_paths::ConfigFiles::savedStock, kStock, kStockCopy},
        {"OFF", L"OFF", UpdatedWhileOnThenTheLastCopyFails, Outcome::CopyFailed,
         &config_paths::ConfigFiles::msConfig, kUpdated, kMicroStationsFile},
        {"ON, the second of two backups failing", L"ON",
         [](Station& s) {
             WriteBytes(s.w.files.savedStock, "# an older stock file, MicroStation's copy\n");
             WriteBytes(s.w.files.customSavedStock, "# an older stock file, the customization's copy\n");
             const std::wstring backups = s.w.files.backupFolder;
             g_faults = std::make_unique<StepFaults>(
                 [backups, made = 0](file_replace::Step step, const std::wstring& path) mutable -> DWORD {
                     return step == file_replace::Step::CreateTemp && path == backups && ++made == 2
                                ? ERROR_DISK_FULL
                                : 0;
                 });
         },
         Outcome::BackupFailed, &config_paths::ConfigFiles::savedStock,
         "# an older stock file, MicroStation's copy\n", kStockCopy},
        {"clear-up", L"ON",
         [&held](Station& s) {
             // MicroStation's folder is cleared up first: what is aside there is kept; the
             // customization's aside file is held by another program, so it cannot be.
             WriteBytes(s.w.cad() + L"\\zrv-msconfig.cfg", kUpdated);
             WriteBytes(s.w.files.customSavedStock, kStock);
             const std::wstring aside = s.w.custom() + L"\\zrv-amsconfig.cfg";
             WriteBytes(aside, "# another stock file\n");
             held = CreateFileW(aside.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         },
         Outcome::BackupFailed, &config_paths::ConfigFiles::msConfig, kUpdated, kMicroStationsFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station station;
        c.arrange(station);
        const EventsRecorded events;
        const switch_press::PressResult result = switch_press::RecordAndSwitch(
            c.setting, c.setting == std::wstring(L"ON") ? switch_plans::SwitchOn : switch_plans::SwitchOff,
            station.w.files, FrontEnd::Window);
        switch_press::Report(result, c.setting, nullptr);
        g_faults.reset();
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(std::exchange(held, INVALID_HANDLE_VALUE));

        EXPECT_EQ(result.outcome, c.outcome);
        const std::map<std::wstring, std::string> backups = station.w.Backups();
        ASSERT_EQ(backups.size(), 1u);
        const std::wstring backup = station.w.files.backupFolder + L"\\" + backups.begin()->first;
        EXPECT_EQ(backups.begin()->second, c.keptBytes);

        ASSERT_EQ(station.boxes.messages().size(), 1u);
        const std::wstring& box = station.boxes.messages()[0].text;
        const std::wstring told = std::wstring(L"\n\n") + c.notice + backup;
        EXPECT_TRUE(box.size() > told.size() && box.compare(box.size() - told.size(), told.size(), told) == 0)
            << std::string(box.begin(), box.end());
        ASSERT_FALSE(g_written.empty());
        EXPECT_EQ(g_written.back().strings.back(),
                  L"Before it stopped, content that no other file held was kept:\r\n" +
                      station.w.files.*c.keptFile + L" was kept in " + backup);
    }
}
