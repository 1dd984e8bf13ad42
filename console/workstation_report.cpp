#include "console/workstation_report.h"

#include "common/error_text.h"
#include "common/file_facts.h"
#include "common/event_log.h"
#include "common/file_replace.h"
#include "common/machine_lock.h"
#include "startup/office_folder.h"
#include "startup/settings_file.h"
#include "window/backup_store.h"
#include "window/customization_memory.h"
#include "window/folder_recovery.h"
#include "window/switch_press.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>

namespace workstation_report {

namespace {

// Opens a file for comparing; Missing, Empty or Unreadable when it cannot serve.
ScopedFile OpenToCompare(const std::wstring& path, Holds& holds) {
    DWORD error = 0;
    ScopedFile file = file_replace::OpenForReading(path, error);
    if (!file) {
        holds = file_facts::IsNotFound(error) ? Holds::Missing : Holds::Unreadable;
        return file;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) {
        holds = Holds::Unreadable;
        file.reset();
    } else if (size.QuadPart == 0) {
        holds = Holds::Empty;
        file.reset();
    }
    return file;
}

bool IsReadable(Holds holds) {
    return holds == Holds::Stock || holds == Holds::Customization || holds == Holds::EarlierCustomization ||
           holds == Holds::Other;
}

// A content that is not the customization's file's: an earlier release of it when remembered.
Holds EarlierOr(Holds otherwise, HANDLE file, const std::wstring& path,
                const config_paths::ConfigFiles& files) {
    switch (customization_memory::IsRemembered(files.memoryFile, file, path)) {
    case file_replace::Comparison::Same:
        return Holds::EarlierCustomization;
    case file_replace::Comparison::Unreadable:
        return Holds::Unreadable;
    case file_replace::Comparison::Different:
        break;
    }
    return otherwise;
}

// The two saved copies are the stock file by what they are for, unless they hold the
// customization's bytes; MicroStation's file is stock when it matches one of them.
void ClassifyFiles(Status& status, const config_paths::ConfigFiles& files) {
    status.msConfig.path = files.msConfig;
    status.savedStock.path = files.savedStock;
    status.customSavedStock.path = files.customSavedStock;
    status.customConfig.path = files.customConfig;

    Holds customHolds = Holds::Customization;
    const ScopedFile custom = OpenToCompare(files.customConfig, customHolds);
    status.customConfig.holds = customHolds;

    // A file that a comparison could not read is told as unreadable, never guessed at.
    using file_replace::Comparison;
    auto isCustom = [&](HANDLE file) {
        return custom ? file_replace::SameContents(file, custom.get()) : Comparison::Different;
    };
    std::vector<ScopedFile> stockCopies;
    for (FileState* saved : {&status.savedStock, &status.customSavedStock}) {
        saved->holds = Holds::Stock;
        ScopedFile file = OpenToCompare(saved->path, saved->holds);
        if (!file)
            continue;
        const Comparison compared = isCustom(file.get());
        if (compared == Comparison::Same)
            saved->holds = Holds::Customization;
        else if (compared == Comparison::Unreadable)
            saved->holds = Holds::Unreadable;
        else if ((saved->holds = EarlierOr(Holds::Stock, file.get(), saved->path, files)) == Holds::Stock)
            stockCopies.push_back(std::move(file));
    }

    status.msConfig.holds = Holds::Other;
    const ScopedFile installed = OpenToCompare(files.msConfig, status.msConfig.holds);
    if (!installed)
        return;
    const Comparison againstCustom = isCustom(installed.get());
    if (againstCustom == Comparison::Same) {
        status.msConfig.holds = Holds::Customization;
        return;
    }
    bool unreadable = againstCustom == Comparison::Unreadable;
    for (const ScopedFile& stock : stockCopies) {
        const Comparison compared = file_replace::SameContents(installed.get(), stock.get());
        if (compared == Comparison::Same) {
            status.msConfig.holds = Holds::Stock;
            return;
        }
        unreadable = unreadable || compared == Comparison::Unreadable;
    }
    status.msConfig.holds = unreadable
                                ? Holds::Unreadable
                                : EarlierOr(Holds::Other, installed.get(), status.msConfig.path, files);
}

std::wstring Described(const wchar_t* what, const FileState& file) {
    switch (file.holds) {
    case Holds::Missing:
        return std::wstring(what) + L" " + file.path + L" is missing";
    case Holds::Empty:
        return std::wstring(what) + L" " + file.path + L" is empty";
    default:
        return std::wstring(what) + L" " + file.path + L" could not be read";
    }
}

void Decide(Status& status) {
    const bool recordOn = status.record == Module1::kStatusOn;
    const std::wstring recordSays =
        status.record.empty() ? L"there is no status record" : L"the record says " + status.record;
    if (!IsReadable(status.msConfig.holds)) {
        status.verdict = Verdict::OutOfStep;
        status.reason = Described(L"MicroStation's configuration file", status.msConfig);
    } else if (!IsReadable(status.customConfig.holds)) {
        status.verdict = Verdict::OutOfStep;
        status.reason = Described(L"the customization's configuration file", status.customConfig) +
                        L", so it cannot be told which configuration is in place";
    } else if (status.msConfig.holds == Holds::EarlierCustomization) {
        status.verdict = Verdict::OutOfStep;
        status.reason =
            recordSays +
            L", and MicroStation's configuration file holds an earlier release of the customization: "
            L"ON takes the new release";
    } else if (status.msConfig.holds == Holds::Customization) {
        status.verdict = recordOn ? Verdict::On : Verdict::OutOfStep;
        if (!recordOn)
            status.reason = recordSays + L", but MicroStation's configuration file is the customization's";
    } else {
        status.verdict = recordOn ? Verdict::OutOfStep : Verdict::Off;
        if (recordOn)
            status.reason =
                recordSays + L", but MicroStation's configuration file is not the customization's";
    }
    const bool stockSaved =
        status.savedStock.holds == Holds::Stock || status.customSavedStock.holds == Holds::Stock;
    if (status.verdict == Verdict::On && !stockSaved)
        status.note = L"No saved stock copy: OFF could not put MicroStation's own configuration file back.";
}

std::wstring RecordText(const Status& status) {
    if (!status.settingsFileFound)
        return L"none (no settings file)";
    return status.record.empty() ? L"none" : status.record;
}

std::wstring Json(const std::wstring& text) {
    std::wstring out = L"\"";
    for (const wchar_t c : text) {
        switch (c) {
        case L'"':
            out += L"\\\"";
            break;
        case L'\\':
            out += L"\\\\";
            break;
        case L'\n':
            out += L"\\n";
            break;
        case L'\r':
            out += L"\\r";
            break;
        case L'\t':
            out += L"\\t";
            break;
        default:
            // Control characters, and everything beyond ASCII too, so that the object reads the
            // same in any code page a script decodes it with.
            if (c < 0x20 || c > 0x7E) {
                wchar_t escaped[8];
                std::swprintf(escaped, 8, L"\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + L"\"";
}

std::wstring JsonOrNull(const std::wstring& text) {
    return text.empty() ? L"null" : Json(text);
}

std::wstring FileJson(const FileState& file) {
    return L"{\"path\":" + Json(file.path) + L",\"holds\":" + Json(HoldsName(file.holds)) + L"}";
}

} // namespace

Status ReadStatus(bool setUp, const config_paths::ConfigFiles& files) {
    Status status;
    status.setUp = setUp;
    status.backupFolder = files.backupFolder;
    if (!setUp) {
        status.reason = Module1::kNoOfficeFolderText;
        return status;
    }
    // Only a look: a lock held now means a switch is under way, and its temporary files are
    // no leftovers.
    status.switchRunning = MachineLock::HeldElsewhere(switch_press::kSwitchLockName);
    status.settingsFile = Module1::SettingsFilePath;
    const DWORD attributes = GetFileAttributesW(status.settingsFile.c_str());
    status.settingsFileFound =
        attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    status.record = Module1::ReadProfileValue(Module1::kStatusSection, Module1::kStatusKey);
    ClassifyFiles(status, files);
    if (!status.switchRunning)
        status.leftovers = folder_recovery::Leftovers(files);
    status.keptBackups = backup_store::KeptBackups(files.backupFolder).size();
    status.microStation = switch_press::LookForMicroStation();
    Decide(status);
    return status;
}

const wchar_t* HoldsName(Holds holds) {
    switch (holds) {
    case Holds::Stock:
        return L"stock";
    case Holds::Customization:
        return L"customization";
    case Holds::EarlierCustomization:
        return L"earlier customization";
    case Holds::Other:
        return L"other";
    case Holds::Missing:
        return L"missing";
    case Holds::Empty:
        return L"empty";
    case Holds::Unreadable:
        break;
    }
    return L"unreadable";
}

const wchar_t* VerdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::On:
        return L"ON";
    case Verdict::Off:
        return L"OFF";
    case Verdict::OutOfStep:
        return L"out of step";
    case Verdict::NotSetUp:
        break;
    }
    return L"not set up";
}

std::wstring StatusText(const Status& status) {
    if (!status.setUp)
        return std::wstring(L"Verdict:                     not set up (") + status.reason + L")\n";
    std::wstring text;
    auto line = [&](const wchar_t* label, const std::wstring& value) {
        std::wstring padded = label;
        padded.resize(std::max<size_t>(padded.size() + 1, 29), L' ');
        text += padded + value + L"\n";
    };
    auto file = [&](const wchar_t* label, const FileState& state) {
        line(label, std::wstring(HoldsName(state.holds)) + L"  " + state.path);
    };
    if (status.switchRunning)
        text += L"A switch is running on this computer now: what follows may be about to change.\n";
    line(L"Status record:", RecordText(status) + L"  " + status.settingsFile);
    file(L"MicroStation's file:", status.msConfig);
    file(L"Saved stock copy:", status.savedStock);
    file(L"Customization's saved copy:", status.customSavedStock);
    file(L"Customization's file:", status.customConfig);
    std::wstring leftovers = status.switchRunning ? L"not looked for while a switch runs" : L"none";
    if (!status.leftovers.empty()) {
        leftovers = std::to_wstring(status.leftovers.size()) + L" (the next switch removes those it may)";
        for (const std::wstring& path : status.leftovers)
            leftovers += L"\n    " + path;
    }
    line(L"Leftovers of a killed run:", leftovers);
    line(L"Kept backups:", std::to_wstring(status.keptBackups) + L"  " + status.backupFolder);
    line(switch_press::kMicroStationRunningLabel, switch_press::RunningText(status.microStation));
    std::wstring verdict = VerdictName(status.verdict);
    if (!status.reason.empty())
        verdict += L": " + status.reason;
    line(L"Verdict:", verdict);
    if (!status.note.empty())
        line(L"Note:", status.note);
    return text;
}

std::wstring StatusJson(const Status& status, const std::wstring& computer, const std::wstring& version) {
    std::wstring json = L"{\"computer\":" + Json(computer) + L",\"version\":" + Json(version) +
                        L",\"setUp\":" + (status.setUp ? L"true" : L"false");
    if (status.setUp) {
        json += L",\"settingsFile\":" + Json(status.settingsFile) + L",\"settingsFileFound\":" +
                (status.settingsFileFound ? L"true" : L"false") + L",\"record\":" +
                JsonOrNull(status.record) + L",\"files\":{\"msConfig\":" + FileJson(status.msConfig) +
                L",\"savedStock\":" + FileJson(status.savedStock) + L",\"customSavedStock\":" +
                FileJson(status.customSavedStock) + L",\"customConfig\":" + FileJson(status.customConfig) +
                L"},\"leftovers\":[";
        for (size_t i = 0; i < status.leftovers.size(); ++i)
            json += (i ? L"," : L"") + Json(status.leftovers[i]);
        json += L"],\"keptBackups\":" + std::to_wstring(status.keptBackups) + L",\"backupFolder\":" +
                Json(status.backupFolder) + L",\"switchRunning\":" +
                (status.switchRunning ? L"true" : L"false") + L",\"microStationRunning\":" +
                Json(switch_press::RunningName(status.microStation.running));
    }
    json += L",\"verdict\":" + Json(VerdictName(status.verdict)) + L",\"reason\":" +
            JsonOrNull(status.reason) + L",\"note\":" + JsonOrNull(status.note) + L"}";
    return json;
}

namespace {

// A local date and time: "2026-12-15 08:30:12", or with T between them for JSON.
std::wstring LocalTime(const FILETIME& when, wchar_t between) {
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    if (!FileTimeToSystemTime(&when, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return L"";
    wchar_t text[32];
    std::swprintf(text, 32, L"%04u-%02u-%02u%lc%02u:%02u:%02u", local.wYear, local.wMonth, local.wDay,
                  static_cast<wint_t>(between), local.wHour, local.wMinute, local.wSecond);
    return text;
}

} // namespace

const wchar_t* NowName(kept_versions::Now now) {
    switch (now) {
    case kept_versions::Now::StockCopy:
        return L"stock copy";
    case kept_versions::Now::Customization:
        return L"customization";
    case kept_versions::Now::EarlierCustomization:
        return L"earlier customization";
    case kept_versions::Now::Other:
        return L"other";
    case kept_versions::Now::Unreadable:
        break;
    }
    return L"unreadable";
}

std::wstring VersionsText(const std::vector<kept_versions::KeptVersion>& versions,
                          const std::wstring& folder) {
    if (versions.empty())
        return L"No kept versions in " + folder + L".\n";
    std::wstring text = L"Kept versions in " + folder + L", oldest first:\n";
    for (const kept_versions::KeptVersion& version : versions)
        text += L"\n" + version.name + L"\n    from:  " + version.cameFrom + L"\n    kept:  " +
                LocalTime(version.kept, L' ') + L"\n    size:  " + std::to_wstring(version.size) +
                L" bytes\n    now:   " + NowName(version.now) + L"\n";
    return text;
}

std::wstring VersionsJson(const std::vector<kept_versions::KeptVersion>& versions,
                          const std::wstring& folder) {
    std::wstring json = L"{\"backupFolder\":" + Json(folder) + L",\"versions\":[";
    for (size_t i = 0; i < versions.size(); ++i) {
        const kept_versions::KeptVersion& version = versions[i];
        json += std::wstring(i ? L"," : L"") + L"{\"name\":" + Json(version.name) + L",\"from\":" +
                Json(version.cameFrom) + L",\"kept\":" + Json(LocalTime(version.kept, L'T')) + L",\"size\":" +
                std::to_wstring(version.size) + L",\"now\":" + Json(NowName(version.now)) + L"}";
    }
    return json + L"]}";
}

std::wstring InStepAdvice(const Status& status) {
    if (status.verdict == Verdict::On || status.verdict == Verdict::Off)
        return L"The record and the files agree: there is nothing to switch.";
    return L"To bring the record and the files in step, switch: ON puts the customization in place and "
           L"records ON, OFF puts MicroStation's stock file back and records OFF (the buttons of "
           L"ZorvBridgeOnOff.exe, or ZorvBridgeOnOff.com on or off).";
}

namespace {

std::wstring Kilobytes(ULONGLONG bytes) {
    return std::to_wstring((bytes + 1023) / 1024) + L" KB";
}

// 0 when the file may be written and replaced, as a switch does, or does not exist yet.
DWORD WriteAccess(const std::wstring& path) {
    if (!file_facts::Exists(path))
        return 0;
    if (const DWORD refused = file_facts::ReadOnlyRefusal(path))
        return refused;
    // Opened and closed without a byte written: nothing about the file changes.
    const ScopedFile file(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, file_replace::kShareAll, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    return file ? 0 : GetLastError();
}

void CheckSettings(std::vector<CheckItem>& items) {
    const std::wstring& ini = Module1::SettingsFilePath;
    const std::wstring folder = Module1::kSettingsFolder;
    DWORD error = 0;
    if (file_facts::Exists(ini))
        error = WriteAccess(ini);
    else if (!Module1::FolderExists(folder))
        error = ERROR_PATH_NOT_FOUND;
    else
        error = file_replace::ProveReplace(folder).error;
    if (!error)
        items.push_back({Level::Ok, L"The settings file " + ini + L" can be written", {}});
    else
        items.push_back({Level::Failed,
                         L"The settings file " + ini + L" cannot be written: " + ErrorReason(error),
                         L"give the accounts that switch the right to change it (and to create files in " +
                             folder + L")"});
}

void CheckSource(std::vector<CheckItem>& items, const wchar_t* what, const std::wstring& path,
                 Level ifMissing, const std::wstring& todo) {
    Holds holds = Holds::Other;
    const ScopedFile file = OpenToCompare(path, holds);
    if (file) {
        items.push_back(
            {Level::Ok, std::wstring(what) + L" " + path + L" is present, readable and not empty", {}});
        return;
    }
    items.push_back({ifMissing, std::wstring(what) + L" " + path + L" is " + HoldsName(holds), todo});
}

void CheckFolder(std::vector<CheckItem>& items, const std::wstring& folder,
                 const std::vector<std::wstring>& replaced) {
    std::wstring proveIn = folder;
    std::wstring made;
    if (!Module1::FolderExists(folder)) {
        // The backup folder is made by the first switch that keeps something.
        const std::wstring parent = folder.substr(0, folder.find_last_of(L'\\'));
        proveIn = parent;
        made = L" (it is made when first needed, in " + parent + L")";
    }
    const file_replace::ReplaceProof proof = Module1::FolderExists(proveIn)
                                                 ? file_replace::ProveReplace(proveIn)
                                                 : file_replace::ReplaceProof{ERROR_PATH_NOT_FOUND};
    DWORD error = proof.error;
    std::wstring failedFile;
    for (const std::wstring& path : replaced)
        if (!error && (error = WriteAccess(path)) != 0)
            failedFile = path;
    if (!proof.leftBehind.empty())
        items.push_back({Level::Warning,
                         L"The trial replace in " + proveIn + L" could not remove its own file " +
                             proof.leftBehind + L": " + ErrorReason(proof.leftError) +
                             L". A switch that fails there may leave a temporary file behind in the same way",
                         L"give the accounts that switch the right to delete the files they create in " +
                             proveIn + L", and remove " + proof.leftBehind + L" by hand"});
    if (!error && proof.noHardLinks) {
        items.push_back(
            {Level::Warning,
             L"Files can be replaced in " + folder + made +
                 L", but not whole at every moment: its volume makes no hard links, so a power cut "
                 L"during a switch may leave a file missing until the next switch puts it back",
             L"keep the folder on an NTFS volume"});
        return;
    }
    if (!error) {
        items.push_back({Level::Ok, L"Files can be created and replaced in " + folder + made, {}});
        return;
    }
    const std::wstring where = failedFile.empty() ? L"in " + folder + made : failedFile;
    items.push_back({Level::Failed,
                     L"Files cannot be created or replaced " + where + L": " + ErrorReason(error),
                     failedFile.empty()
                         ? L"give the accounts that switch the right to create and delete files in " + proveIn
                         : L"make it writable for the accounts that switch (not read-only)"});
}

void CheckFreeSpace(std::vector<CheckItem>& items, const config_paths::ConfigFiles& files) {
    // ON writes the most: the stock file twice (and maybe a backup of it), the customization's once.
    const ULONGLONG stock = static_cast<ULONGLONG>(
        std::max(file_facts::SizeOf(files.msConfig), file_facts::SizeOf(files.savedStock)));
    const ULONGLONG custom = static_cast<ULONGLONG>(file_facts::SizeOf(files.customConfig));
    struct Need {
        std::wstring folder;
        ULONGLONG bytes;
    };
    const std::vector<std::wstring> folders = folder_recovery::FoldersWritten(files);
    const Need needs[] = {{folders[0], stock + custom}, {folders[1], stock}, {folders[2], stock}};
    for (const Need& need : needs) {
        std::wstring folder = need.folder;
        while (!Module1::FolderExists(folder) && folder.find(L'\\') != std::wstring::npos)
            folder.resize(folder.find_last_of(L'\\'));
        ULARGE_INTEGER free{};
        if (!GetDiskFreeSpaceExW((folder + L"\\").c_str(), &free, nullptr, nullptr))
            continue; // a missing folder is told above
        if (free.QuadPart < need.bytes)
            items.push_back({Level::Failed,
                             L"Free space in " + need.folder + L": " + Kilobytes(free.QuadPart) +
                                 L", a switch needs up to " + Kilobytes(need.bytes),
                             L"free space on that drive"});
        else
            items.push_back({Level::Ok,
                             L"Free space in " + need.folder + L": " + Kilobytes(free.QuadPart) +
                                 L", a switch needs up to " + Kilobytes(need.bytes),
                             {}});
    }
}

// A look, not a readiness failure: a switch goes on whatever runs, and takes effect in
// MicroStation once it is started again.
void CheckMicroStation(std::vector<CheckItem>& items, const programs_running::Look& look) {
    const std::wstring label = std::wstring(switch_press::kMicroStationRunningLabel) + L" ";
    for (const std::wstring& image : look.images)
        items.push_back({Level::Warning, label + image,
                         L"a switch takes effect in MicroStation once it is closed and started again"});
    if (look.running == programs_running::Running::No)
        items.push_back({Level::Ok, label + switch_press::RunningText(look), {}});
    else if (look.running == programs_running::Running::Unknown)
        items.push_back({Level::Warning, label + switch_press::RunningText(look),
                         L"run check as an administrator to look at the processes of every user"});
}

} // namespace

std::vector<CheckItem> Check(bool setUp, const config_paths::ConfigFiles& files) {
    std::vector<CheckItem> items;
    if (!setUp) {
        items.push_back({Level::Failed,
                         L"The office folder " + std::wstring(Module1::kOfficeFolder) + L" is missing",
                         L"install the ZORV Bridge MicroStation Customization on this workstation"});
        return items;
    }
    items.push_back(
        {Level::Ok, L"The office folder " + std::wstring(Module1::kOfficeFolder) + L" exists", {}});
    CheckSettings(items);

    const std::wstring reinstall = L"install the customization's file again from its release";
    CheckSource(items, L"The customization's configuration file", files.customConfig, Level::Failed,
                reinstall);
    CheckSource(items, L"MicroStation's configuration file", files.msConfig, Level::Failed,
                L"repair MicroStation, or put its configuration file back from a backup");
    const Status status = ReadStatus(true, files);
    if (status.savedStock.holds == Holds::Stock || status.customSavedStock.holds == Holds::Stock)
        items.push_back({Level::Ok, L"A saved stock copy is there for OFF to put back", {}});
    else if (status.msConfig.holds == Holds::Customization)
        items.push_back({Level::Failed,
                         L"No saved stock copy (" + std::wstring(config_paths::kSavedStockName) +
                             L") is there, and the customization is installed",
                         L"OFF cannot put MicroStation's own file back: restore it from " +
                             files.backupFolder + L" or repair MicroStation"});
    else
        items.push_back({Level::Ok, L"No saved stock copy yet: the next ON makes one", {}});

    const std::vector<std::wstring> folders = folder_recovery::FoldersWritten(files);
    CheckFolder(items, folders[0], {files.msConfig, files.savedStock});
    CheckFolder(items, folders[1], {files.customSavedStock});
    CheckFolder(items, folders[2], {});

    if (status.leftovers.empty())
        items.push_back({Level::Ok, L"No leftovers of a killed run", {}});
    else
        items.push_back({Level::Warning,
                         std::to_wstring(status.leftovers.size()) +
                             L" leftover(s) of a killed run, such as " + status.leftovers.front(),
                         L"the next switch removes those it may and tells of any it cannot; remove those by "
                         L"hand"});
    if (const std::wstring link = switch_press::LinkOnTheWay(files); link.empty())
        items.push_back({Level::Ok, L"No links on the paths a switch uses", {}});
    else
        items.push_back(
            {Level::Failed,
             link + L" is a link (symbolic link, junction or mount point), and a switch refuses to follow it",
             L"replace it with an ordinary folder or file"});
    CheckFreeSpace(items, files);
    if (event_log::SourceRegistered(switch_press::kEventSource))
        items.push_back({Level::Ok,
                         std::wstring(L"The event source \"") + switch_press::kEventSource +
                             L"\" is registered in the Application log",
                         {}});
    else
        items.push_back(
            {Level::Warning,
             std::wstring(L"The event source \"") + switch_press::kEventSource +
                 L"\" is missing in the Application log: switches still write their events, but Event "
                 L"Viewer shows them without their sentences",
             L"install the program's package, which registers it"});

    CheckMicroStation(items, status.microStation);

    for (const FileState* file :
         {&status.msConfig, &status.savedStock, &status.customSavedStock, &status.customConfig})
        items.push_back({Level::Ok, file->path + L" holds: " + HoldsName(file->holds), {}});
    return items;
}

std::wstring CheckText(const std::vector<CheckItem>& items) {
    std::wstring text;
    for (const CheckItem& item : items) {
        const wchar_t* level = item.level == Level::Ok        ? L"ok       "
                               : item.level == Level::Warning ? L"warning  "
                                                              : L"failed   ";
        text += level + item.what;
        if (!item.todo.empty())
            text += L": " + item.todo;
        text += L"\n";
    }
    return text;
}

} // namespace workstation_report
