#pragma once

#include "common/programs_running.h"
#include "window/config_paths.h"
#include "window/kept_versions.h"

#include <string>
#include <vector>

// What the console reports of a workstation without changing it: what each configuration file
// holds, whether the record and the files agree (status), and whether a switch could run
// (check).
namespace workstation_report {

// EarlierCustomization: a content a switch once put in place as the customization, which the
// customization's file no longer holds (see customization_memory).
enum class Holds { Stock, Customization, EarlierCustomization, Other, Missing, Empty, Unreadable };

struct FileState {
    std::wstring path;
    Holds holds = Holds::Missing;
};

enum class Verdict { On, Off, OutOfStep, NotSetUp };

struct Status {
    bool setUp = false; // the office folder exists
    std::wstring settingsFile;
    bool settingsFileFound = false;
    std::wstring record; // as the window reads it: empty when there is none
    FileState msConfig, savedStock, customSavedStock, customConfig;
    Verdict verdict = Verdict::NotSetUp;
    std::wstring reason; // why out of step (or not set up)
    std::wstring note;   // a verdict's caveat, such as no stock copy to go back to
    std::vector<std::wstring> leftovers;
    size_t keptBackups = 0;
    std::wstring backupFolder;
    bool switchRunning = false;          // another process held the switch lock when it was read
    programs_running::Look microStation; // the processes that run from MicroStation's folder
};

// Reads the workstation: the settings file that SettingsFilePath names (setUp false: there is
// none, since the office folder is missing), the configuration files, and whether MicroStation
// is running.
Status ReadStatus(bool setUp, const config_paths::ConfigFiles& files);

const wchar_t* HoldsName(Holds holds);
const wchar_t* VerdictName(Verdict verdict);

// The status for a person: one line for each item.
std::wstring StatusText(const Status& status);
// The same as one JSON object, for inventory.
std::wstring StatusJson(const Status& status, const std::wstring& computer, const std::wstring& version);

// The kept versions (see kept_versions::List), for a person and as one JSON object.
const wchar_t* NowName(kept_versions::Now now);
std::wstring VersionsText(const std::vector<kept_versions::KeptVersion>& versions,
                          const std::wstring& folder);
std::wstring VersionsJson(const std::vector<kept_versions::KeptVersion>& versions,
                          const std::wstring& folder);

// After a change made outside a switch (a version put back): what the record and the files say
// now, and what to switch to bring them in step.
std::wstring InStepAdvice(const Status& status);

enum class Level { Ok, Warning, Failed };

struct CheckItem {
    Level level;
    std::wstring what;
    std::wstring todo; // what to do about it; empty for ok
};

// The readiness of the workstation for a switch. It makes and removes temporary files of the
// program's own in the folders a switch writes, to prove the rights there, and changes nothing
// else.
std::vector<CheckItem> Check(bool setUp, const config_paths::ConfigFiles& files);

std::wstring CheckText(const std::vector<CheckItem>& items);

} // namespace workstation_report
