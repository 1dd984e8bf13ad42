#include "window/switch_press.h"

#include "common/app_info.h"
#include "common/error_text.h"
#include "common/event_log.h"
#include "common/file_facts.h"
#include "common/file_replace.h"
#include "common/link_guard.h"
#include "common/machine_lock.h"
#include "common/message_box.h"
#include "startup/settings_file.h"
#include "window/config_paths.h"

#include <algorithm>
#include <utility>

#include "events.h"

namespace switch_press {

namespace {

// Puts the status record back as it was before the press, unless the press went through.
// The destructor does it on any way out that did not, an exception's included.
class RecordUndo {
  public:
    explicit RecordUndo(Module1::ProfileSnapshot before) : before_(std::move(before)) {}
    ~RecordUndo() {
        if (armed_)
            Restore();
    }
    RecordUndo(const RecordUndo&) = delete;
    RecordUndo& operator=(const RecordUndo&) = delete;

    // Puts the record back now: 0, or why it still holds the new setting.
    DWORD Undo() {
        armed_ = false;
        return Restore();
    }
    void Keep() { armed_ = false; }

  private:
    // The undo waits for a hold of its own, whatever holds the press met before it.
    DWORD Restore() const {
        const file_replace::OneWaitForHolds ownWait;
        return Module1::RestoreSettingsFile(before_);
    }

    Module1::ProfileSnapshot before_;
    bool armed_ = true;
};

// What became of the setting after a press that could not switch.
std::wstring SettingAfter(const PressResult& result, const std::wstring& setting) {
    if (result.restoreError == 0)
        return result.outcome == Outcome::NoStockCopy ? L"The setting stays ON."
                                                      : L"The setting was left as it was.";
    return DescribeFailure(
               L"The setting could not be " +
                   std::wstring(result.outcome == Outcome::NoStockCopy ? L"set back to ON" : L"put back") +
                   L" in the settings file\n" + Module1::SettingsFilePath,
               result.restoreError) +
           L"\n\nIt now says \"" + setting + L"\", and the next start will show that.";
}

// False, with the outcome in result, when the lock was not taken or a link is on the way.
bool PassesGuards(const MachineLock& lock, const config_paths::ConfigFiles& files, PressResult& result) {
    if (lock.state() != MachineLock::State::Taken) {
        result.outcome = Outcome::Busy;
        result.error = lock.error();
        return false;
    }
    result.linkPath = LinkOnTheWay(files);
    // The record is written into the settings file by its name: with a second name elsewhere,
    // that would write into whatever file the other name stands for.
    if (result.linkPath.empty() && link_guard::HasOtherNames(Module1::SettingsFilePath)) {
        result.linkPath = Module1::SettingsFilePath;
        result.otherNames = true;
    }
    if (!result.linkPath.empty()) {
        result.outcome = Outcome::LinkRefused;
        return false;
    }
    return true;
}

// What the plan came to, as the press tells it.
void TakePlanResult(switch_plans::PlanResult switched, const config_paths::ConfigFiles& files,
                    PressResult& result) {
    result.outcome = switched.end;
    result.failure = switched.failure;
    result.error = switched.failure ? switched.failure->error : 0;
    result.emptyFile = switched.emptyFile;
    result.kept = std::move(switched.kept);
    result.recovered = std::move(switched.recovered);
    result.restoredFrom = std::move(switched.restoredFrom);
    result.customizationUpdated = switched.customizationUpdated;
    result.copies = std::move(switched.copies);
    result.backupFolder = files.backupFolder;
}

PressResult Press(const std::wstring& setting, switch_plans::Plan plan,
                  const config_paths::ConfigFiles& files) {
    using namespace Module1;
    PressResult result;
    const MachineLock lock(kSwitchLockName, kSwitchLockWaitMs);
    if (!PassesGuards(lock, files, result))
        return result;

    // The memory of what was put in place lies beside the settings file.
    std::vector<std::wstring> besides;
    if (!files.memoryFile.empty() && file_replace::SamePath(file_facts::FolderOf(files.memoryFile),
                                                            file_facts::FolderOf(SettingsFilePath)))
        besides.push_back(file_facts::NameOf(files.memoryFile));
    ClearSettingsLeftovers(besides);
    // Without the settings file's bytes as they are, a failed switch could not put it back:
    // nothing is written then.
    ProfileSnapshot before;
    if (const DWORD error = SnapshotSettingsFile(before)) {
        result.outcome = Outcome::NotRecorded;
        result.error = error;
        return result;
    }
    LastWriteResult = WriteProfileValue(kStatusSection, kStatusKey, setting);
    if (LastWriteResult == 0) {
        result.outcome = Outcome::NotRecorded;
        result.error = GetLastError();
        return result;
    }
    if (LastWriteResult < 0) {
        result.outcome = Outcome::TooLong;
        return result;
    }

    RecordUndo undo(before);
    TakePlanResult(plan(files), files, result);
    switch (result.outcome) {
    case Outcome::Switched:
    case Outcome::NotActive:
        undo.Keep();
        break;
    case Outcome::NoStockCopy: {
        // The customization is installed, and nothing can take it out: the record says so.
        undo.Keep();
        DWORD error = 0;
        if (WriteProfileValue(kStatusSection, kStatusKey, kStatusOn) <= 0)
            error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        result.restoreError = error;
        break;
    }
    default:
        // A failed plan leaves MicroStation's file as it was (each copy is whole or nothing,
        // and msconfig.cfg is replaced last), or else its content waits aside, named in the
        // failure, for the next press to put back: either way the record goes back too, and the
        // next start shows the status that matches the files.
        result.restoreError = undo.Undo();
        break;
    }
    return result;
}

// What changed, and where the older content went: said once, however many backups it took. A
// press that stopped did not necessarily save MicroStation's file in the stock copy's place.
std::wstring KeptNotice(const std::vector<backup_store::KeptBackup>& kept, bool switched) {
    const bool microStationsFile =
        std::any_of(kept.begin(), kept.end(),
                    [](const backup_store::KeptBackup& backup) { return backup.microStationsFile; });
    std::wstring text = microStationsFile ? L"MicroStation's configuration file differed from what the last "
                                            L"switch left in it (MicroStation "
                                            L"may have updated it, it may have been edited, or the "
                                            L"customization's file has changed since). "
                                            L"Its content was kept in"
                                          : std::wstring(L"MicroStation's configuration file differed from "
                                                         L"the stock copy saved at the last switch") +
                                                (switched ? L", and is now saved in its place." : L".") +
                                                L" The older stock copy was kept in";
    for (const backup_store::KeptBackup& backup : kept)
        text += L"\n" + backup.backup;
    return text;
}

const wchar_t* FrontEndName(FrontEnd frontEnd) {
    return frontEnd == FrontEnd::Console ? L"console" : L"window";
}

// One line for each backup kept: which file, and where.
std::wstring KeptLines(const std::vector<backup_store::KeptBackup>& kept) {
    std::wstring lines;
    for (const backup_store::KeptBackup& backup : kept)
        lines += (lines.empty() ? L"" : L"\r\n") + backup.file + L" was kept in " + backup.backup;
    return lines;
}

// The last insertion string of a failed press's event: the backups it kept before it stopped,
// or nothing.
std::wstring KeptBeforeStopping(const std::vector<backup_store::KeptBackup>& kept) {
    return kept.empty()
               ? L""
               : L"Before it stopped, content that no other file held was kept:\r\n" + KeptLines(kept);
}

// Said after a switch that copied files while MicroStation was running, before the words of the
// configuration chosen, and after them.
constexpr wchar_t kRestartBefore[] =
    L"MicroStation is running. It reads its configuration only when it starts, so ";
constexpr wchar_t kRestartAfter[] =
    L" takes effect once MicroStation is closed and started again. Until then, it keeps the configuration it "
    L"started with.";
// Said after ON took a new release of the customization over an earlier one.
constexpr wchar_t kUpdatedText[] =
    L"The ZORV Bridge MicroStation Customization was updated: MicroStation's configuration file held an "
    L"earlier release of it, and now holds the new release. The saved copies of MicroStation's own "
    L"configuration file were left as they are, so OFF still puts it back.";
constexpr wchar_t kCustomizationWords[] = L"the ZORV Bridge MicroStation Customization";
constexpr wchar_t kOwnConfigurationWords[] = L"MicroStation's own configuration";

// What a press refused to go through, after the path's name.
std::wstring LinkKind(const PressResult& result) {
    return result.otherNames ? L"a file with more than one name (a hard link)"
                             : L"a link (a symbolic link, a junction or a mount point)";
}

// What the record says after a press that could not switch, in one line.
std::wstring RecordAfterInOneLine(const PressResult& result) {
    return result.outcome == Outcome::NoStockCopy ? L"The setting stays ON."
                                                  : L"The setting was left as it was.";
}

// The press's one event: its kind, and the front end, the setting and the files in its strings.
event_log::Event PressEvent(const PressResult& result, const std::wstring& setting, FrontEnd frontEnd,
                            const config_paths::ConfigFiles& files) {
    using event_log::Type;
    std::vector<std::wstring> strings = {FrontEndName(frontEnd), setting};
    const auto event = [&](DWORD id, Type type, std::initializer_list<std::wstring> more) {
        strings.insert(strings.end(), more);
        return event_log::Event{id, type, strings};
    };
    const std::wstring reason = result.error ? ErrorReason(result.error) : L"no reason given";
    const std::wstring kept = KeptBeforeStopping(result.kept);
    const std::wstring running =
        std::wstring(kMicroStationRunningLabel) + L" " + RunningText(result.microStation);
    if (IsError(result.outcome) && result.restoreError && result.outcome != Outcome::NotRecorded) {
        std::wstring first = DescribeFailedPress(result, setting);
        first.resize(std::min(first.size(), first.find(L"\n\n")));
        for (wchar_t& c : first)
            c = c == L'\n' ? L' ' : c;
        return event(ZORV_EVENT_RECORD_NOT_PUT_BACK, Type::Error,
                     {Module1::SettingsFilePath, ErrorReason(result.restoreError), setting, first, kept});
    }
    switch (result.outcome) {
    case Outcome::Switched: {
        if (result.customizationUpdated)
            return event(ZORV_EVENT_CUSTOMIZATION_UPDATED, Type::Information,
                         {files.msConfig, files.customConfig, KeptLines(result.kept), running});
        if (!result.kept.empty())
            return event(ZORV_EVENT_CONTENT_KEPT, Type::Warning, {KeptLines(result.kept), running});
        const bool on = setting == Module1::kStatusOn;
        return event(on ? ZORV_EVENT_SWITCHED_ON : ZORV_EVENT_SWITCHED_OFF, Type::Information,
                     {files.msConfig, running});
    }
    case Outcome::NotActive:
        return event(ZORV_EVENT_NOT_ACTIVE, Type::Information, {files.msConfig, running});
    case Outcome::NotRecorded:
    case Outcome::TooLong:
        return event(ZORV_EVENT_SETTING_NOT_SAVED, Type::Error,
                     {Module1::SettingsFilePath,
                      result.outcome == Outcome::TooLong ? Module1::LengthLimitMessage() : reason});
    case Outcome::EmptySource:
        return event(ZORV_EVENT_EMPTY_SOURCE, Type::Error,
                     {result.emptyFile, RecordAfterInOneLine(result), kept});
    case Outcome::BackupFailed:
        return event(ZORV_EVENT_BACKUP_FAILED, Type::Error,
                     {result.failure->source, result.failure->destination, reason,
                      RecordAfterInOneLine(result), kept});
    case Outcome::NoStockCopy:
        return event(ZORV_EVENT_NO_STOCK_COPY, Type::Error,
                     {files.msConfig, RecordAfterInOneLine(result), kept});
    case Outcome::Unreadable:
        return event(ZORV_EVENT_UNREADABLE, Type::Error,
                     {result.failure->source, reason, RecordAfterInOneLine(result), kept});
    case Outcome::Busy:
        return event(ZORV_EVENT_BUSY, Type::Warning, {std::to_wstring(kSwitchLockWaitMs / 1000)});
    case Outcome::LinkRefused:
        return event(ZORV_EVENT_LINK_REFUSED, Type::Error, {result.linkPath, LinkKind(result)});
    case Outcome::CopyFailed:
        break;
    }
    return event(
        ZORV_EVENT_COPY_FAILED, Type::Error,
        {result.failure->source, result.failure->destination, reason, RecordAfterInOneLine(result), kept});
}

} // namespace

PressResult RecordAndSwitch(const std::wstring& setting, switch_plans::Plan plan,
                            const config_paths::ConfigFiles& files, FrontEnd frontEnd) {
    // A file held past the wait costs the press one wait, whichever of its steps meet it.
    const file_replace::OneWaitForHolds oneWait;
    PressResult result = Press(setting, plan, files);
    if (Switched(result.outcome))
        result.microStation = LookForMicroStation();
    // The last step, after the lock and the files: an event that cannot be written changes
    // nothing of what the press did or tells. The clear-up after a killed run has one of its own.
    if (!result.recovered.empty()) {
        std::wstring lines;
        for (const std::wstring& line : result.recovered)
            lines += (lines.empty() ? L"" : L"\r\n") + line;
        event_log::Write(
            kEventSource,
            {ZORV_EVENT_RECOVERED, event_log::Type::Warning, {FrontEndName(frontEnd), setting, lines}});
    }
    event_log::Write(kEventSource, PressEvent(result, setting, frontEnd, files));
    return result;
}

PressResult WhatIf(const std::wstring& setting, switch_plans::Plan preview,
                   const config_paths::ConfigFiles& files) {
    PressResult result;
    const MachineLock lock(kSwitchLockName, kSwitchLockWaitMs);
    if (!PassesGuards(lock, files, result))
        return result;
    // The record would be written where the settings file can be read whole (for the undo) and
    // is not read-only.
    Module1::ProfileSnapshot before;
    result.error = Module1::SnapshotSettingsFile(before);
    if (!result.error)
        result.error = file_facts::ReadOnlyRefusal(Module1::SettingsFilePath);
    if (result.error) {
        result.outcome = Outcome::NotRecorded;
        return result;
    }
    if (setting.size() > Module1::kMaxKeyOrValueLength) {
        result.outcome = Outcome::TooLong;
        return result;
    }
    TakePlanResult(preview(files), files, result);
    return result;
}

std::wstring LinkOnTheWay(const config_paths::ConfigFiles& files) {
    std::vector<std::wstring> paths = {Module1::SettingsFilePath, files.msConfig,     files.savedStock,
                                       files.customSavedStock,    files.customConfig, files.backupFolder};
    if (!files.memoryFile.empty())
        paths.push_back(files.memoryFile);
    return link_guard::FirstLinkAlong(paths);
}

programs_running::Look LookForMicroStation() {
    return programs_running::RunningFrom(config_paths::kMicroStationFolder);
}

std::wstring RunningText(const programs_running::Look& look) {
    if (look.running != programs_running::Running::Unknown)
        return RunningName(look.running);
    return std::wstring(RunningName(look.running)) + L" (" + std::to_wstring(look.unreadable) +
           (look.unreadable == 1 ? L" process" : L" processes") + L" could not be looked at)";
}

const wchar_t* RunningName(programs_running::Running running) {
    switch (running) {
    case programs_running::Running::Yes:
        return L"yes";
    case programs_running::Running::No:
        return L"no";
    case programs_running::Running::Unknown:
        break;
    }
    return L"unknown";
}

bool Switched(Outcome outcome) {
    return outcome == Outcome::Switched || outcome == Outcome::NotActive;
}

bool IsError(Outcome outcome) {
    return !Switched(outcome) && outcome != Outcome::TooLong;
}

void Report(const PressResult& result, const std::wstring& setting, HWND owner) {
    switch (result.outcome) {
    case Outcome::TooLong:
        return;
    case Outcome::NotRecorded:
        // Nothing was switched: the user is told so rather than seeing the press just end.
        ShowMessage(owner, SettingNotSavedMessage(Module1::SettingsFilePath, result.error), app::kTitle,
                    MB_OK | MB_ICONERROR);
        return;
    case Outcome::Switched:
    case Outcome::NotActive:
        if (const std::wstring notice = DescribeNotice(result, setting); !notice.empty())
            ShowMessage(owner, notice, app::kTitle, MB_OK | MB_ICONINFORMATION);
        return;
    default:
        ShowMessage(owner, DescribeFailedPress(result, setting), app::kTitle, MB_OK | MB_ICONERROR);
        return;
    }
}

std::wstring SettingNotSavedMessage(const std::wstring& settingsFile, unsigned long error) {
    const std::wstring attempted = L"The setting could not be saved in the settings file\n" + settingsFile;
    return DescribeFailure(attempted, error) + L"\n\nNothing was changed.";
}

std::wstring DescribeFailedPress(const PressResult& result, const std::wstring& setting) {
    std::wstring what;
    switch (result.outcome) {
    case Outcome::Busy:
        // Nothing was recorded, so there is no setting to speak of.
        if (result.error)
            return DescribeFailure(L"The switch could not make sure that it is the only one running on this "
                                   L"computer. Nothing was changed.",
                                   result.error);
        return L"Another switch is running on this computer, and it did not end within " +
               std::to_wstring(kSwitchLockWaitMs / 1000) +
               L" seconds. Nothing was changed: try again once it has ended.";
    case Outcome::LinkRefused:
        if (result.otherNames)
            return L"The settings file\n" + result.linkPath +
                   L"\nhas more than one name (a hard link), and a switch never writes into such a file: the "
                   L"setting would change it under its other names too. Nothing was changed.\n\n" +
                   app::kContactText + L".";
        return L"The path\n" + result.linkPath +
               L"\nis a link (a symbolic link, a junction or a mount point), and a switch never follows one. "
               L"Nothing was changed.\n\n" +
               app::kContactText + L".";
    case Outcome::EmptySource:
        what = L"The configuration file\n" + result.emptyFile +
               L"\nis empty. An empty configuration file is never copied: nothing was changed.";
        break;
    case Outcome::BackupFailed:
        what = DescribeFailure(L"The content of\n" + result.failure->source +
                                   L"\nneeds keeping before it is replaced, but it could not be kept in\n" +
                                   result.failure->destination,
                               result.failure->error) +
               L"\n\nNothing was replaced.";
        break;
    case Outcome::Unreadable:
        what = DescribeFailure(L"The configuration file\n" + result.failure->source +
                                   L"\ncould not be read, so the switch cannot tell which configuration it "
                                   L"holds or whether its content is kept elsewhere. Nothing was copied.",
                               result.failure->error) +
               L"\n\n" + app::kContactText + L".";
        break;
    case Outcome::NoStockCopy:
        what = L"No saved copy of MicroStation's own configuration file (" +
               std::wstring(config_paths::kSavedStockName) +
               L") exists, so it cannot be put back, and the ZORV Bridge MicroStation Customization stays "
               L"active. No backup kept in\n" +
               result.backupFolder + L"\ncould take its place either.\n\n" + app::kContactText + L".";
        break;
    default:
        what = named_copy::DescribeCopyFailure(*result.failure);
        break;
    }
    what += L"\n\n" + SettingAfter(result, setting);
    // Content kept before the press stopped is not kept again by the next one, which so would
    // never tell of it: it is told here.
    if (!result.kept.empty())
        what += L"\n\n" + KeptNotice(result.kept, false);
    return what;
}

std::wstring DescribeNotice(const PressResult& result, const std::wstring& setting) {
    if (result.outcome == Outcome::NotActive)
        return L"The ZORV Bridge MicroStation Customization is not active: MicroStation's configuration file "
               L"is "
               L"not the customization's, and there is no saved copy to put back. Nothing was copied; the "
               L"setting now says OFF.";
    std::vector<std::wstring> parts;
    if (!result.restoredFrom.empty())
        parts.push_back(L"No saved copy of MicroStation's own configuration file (" +
                        std::wstring(config_paths::kSavedStockName) +
                        L") existed, so it was put back from the kept backup\n" + result.restoredFrom);
    // The earlier release of the customization that a new one replaced, kept where no file held
    // it, is told apart from content that changed behind the program's back.
    std::vector<backup_store::KeptBackup> changed;
    std::wstring updated = result.customizationUpdated ? kUpdatedText : L"";
    for (const backup_store::KeptBackup& backup : result.kept) {
        if (backup.earlierCustomization)
            updated += (updated.empty() ? L"" : L" ") + std::wstring(L"The earlier release was kept in\n") +
                       backup.backup;
        else
            changed.push_back(backup);
    }
    if (!updated.empty())
        parts.push_back(updated);
    if (!changed.empty())
        parts.push_back(KeptNotice(changed, true));
    // Only where MicroStation is known to run: where it could not be told, nothing more is said
    // than where it does not.
    if (result.microStation.running == programs_running::Running::Yes)
        parts.push_back(
            kRestartBefore +
            std::wstring(setting == Module1::kStatusOn ? kCustomizationWords : kOwnConfigurationWords) +
            kRestartAfter);
    std::wstring text;
    for (const std::wstring& part : parts)
        text += (text.empty() ? L"" : L"\n\n") + part;
    return text;
}

} // namespace switch_press
