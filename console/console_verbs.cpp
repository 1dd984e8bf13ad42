/*
 * Carries out one console command and turns its result into the process's exit code. Run parses
 * the arguments, answers usage errors, help and the version at once, and only then asks whether
 * the workstation is set up; the remaining verbs work on the paths from InstalledFiles. Press
 * leaves the switching to switch_press, while Restore and Check take the switch lock themselves.
 * Reports go to standard output, a preview of a failing switch included, and refusals to standard
 * error.
 */
#include "console/console_verbs.h"

#include "common/app_info.h"
#include "common/machine_lock.h"
#include "common/message_box.h"
#include "console/command_line.h"
#include "console/console_output.h"
#include "console/workstation_report.h"
#include "common/error_text.h"
#include "window/kept_versions.h"
#include "startup/office_folder.h"
#include "startup/settings_file.h"
#include "window/switch_press.h"

#include <windows.h>

namespace console_verbs {

namespace {

using console_output::Stream;
using console_output::WriteLine;
using switch_press::Outcome;

std::wstring VersionNumbers() {
    return std::to_wstring(app::kVersion.major) + L"." + std::to_wstring(app::kVersion.minor) + L"." +
           std::to_wstring(app::kVersion.revision);
}

std::wstring ComputerName() {
    // MAX_COMPUTERNAME_LENGTH leaves out the terminating null, hence the + 1. When the call fails
    // the name is empty.
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(name, &size) ? name : L"";
}

int NotSetUp() {
    WriteLine(Stream::Err, Module1::kNoOfficeFolderText);
    return kNotSetUp;
}

int Status(const command_line::Command& command, bool setUp) {
    const workstation_report::Status status =
        workstation_report::ReadStatus(setUp, config_paths::InstalledFiles());
    if (command.json)
        WriteLine(Stream::Out, workstation_report::StatusJson(status, ComputerName(), VersionNumbers()));
    else
        console_output::Write(Stream::Out, workstation_report::StatusText(status));
    // The report is already printed, so a script gets its text or JSON whatever the exit code. Not
    // being set up outranks --expect, which is not looked at then.
    if (!setUp)
        return kNotSetUp;
    if (command.expect.empty())
        return kDone;
    // expect is ON or OFF in capitals, so a verdict with another name fails either expectation.
    return command.expect == workstation_report::VerdictName(status.verdict) ? kDone : kNotAsExpected;
}

// The exit code a press that came to this would give.
int ExitCodeOf(Outcome outcome) {
    if (switch_press::Switched(outcome))
        return kDone;
    // Busy has a code of its own, so that a script can tell a switch that met another one from a
    // switch that failed.
    return outcome == Outcome::Busy ? kBusy : kSwitchFailed;
}

int Press(const std::wstring& setting, switch_plans::Plan plan, const wchar_t* switchedText) {
    const switch_press::PressResult result = switch_press::RecordAndSwitch(
        setting, plan, config_paths::InstalledFiles(), switch_press::FrontEnd::Console);
    // Printed before Report, so that whatever Report adds comes after the success text. Report is
    // called for failed outcomes as well.
    if (switch_press::Switched(result.outcome))
        WriteLine(Stream::Out, switchedText);
    switch_press::Report(result, setting, nullptr);
    return ExitCodeOf(result.outcome);
}

// on --what-if, off --what-if: what the press would copy, keep and record, and how it would end.
int WhatIf(const std::wstring& setting, switch_plans::Plan preview, const wchar_t* switchedText) {
    const config_paths::ConfigFiles files = config_paths::InstalledFiles();
    const switch_press::PressResult result = switch_press::WhatIf(setting, preview, files);
    // The steps are listed before the outcome is looked at, so a preview that ends in failure
    // still shows the leftovers, backups and copies its result holds.
    std::wstring text = L"What \"" + std::wstring(setting == Module1::kStatusOn ? L"on" : L"off") +
                        L"\" would do now (nothing is changed):\n";
    for (const std::wstring& leftover : result.recovered)
        text += L"  clear up what a killed run left: " + leftover + L"\n";
    for (const backup_store::KeptBackup& kept : result.kept)
        text += L"  keep in " + files.backupFolder + L": " + kept.file + L"\n";
    for (const switch_plans::PlanResult::NamedCopy& copy : result.copies)
        text += L"  copy " + copy.source + L"\n    to " + copy.destination + L"\n";
    if (switch_press::Switched(result.outcome)) {
        text += L"  record Status=" + setting + L" in " + Module1::SettingsFilePath + L"\n";
        const std::wstring notice = switch_press::DescribeNotice(result, setting);
        // The fixed text belongs to Outcome::Switched alone, and the line break is added only when
        // a notice follows it. With another outcome that Switched() accepts, the notice stands by
        // itself.
        text += L"Then it would say:\n" +
                std::wstring(result.outcome == Outcome::Switched ? switchedText : L"") +
                (result.outcome == Outcome::Switched && !notice.empty() ? L"\n" : L"") + notice + L"\n";
        console_output::Write(Stream::Out, text);
        return kDone;
    }
    // The same mapping as Press uses, so the preview ends with the code a press of this outcome
    // would give.
    const int code = ExitCodeOf(result.outcome);
    text += L"It would fail, with exit code " + std::to_wstring(code) + L":\n" +
            (result.outcome == Outcome::NotRecorded
                 ? switch_press::SettingNotSavedMessage(Module1::SettingsFilePath, result.error)
                 : switch_press::DescribeFailedPress(result, setting)) +
            L"\n";
    // A predicted failure is still the answer that was asked for, so it goes to standard output
    // although the exit code reports failure.
    console_output::Write(Stream::Out, text);
    return code;
}

int Versions(const command_line::Command& command) {
    const config_paths::ConfigFiles files = config_paths::InstalledFiles();
    const std::vector<kept_versions::KeptVersion> versions = kept_versions::List(files);
    if (command.json)
        WriteLine(Stream::Out, workstation_report::VersionsJson(versions, files.backupFolder));
    else
        console_output::Write(Stream::Out, workstation_report::VersionsText(versions, files.backupFolder));
    // An empty list is no failure either.
    return kDone;
}

int Restore(const std::wstring& name) {
    const config_paths::ConfigFiles files = config_paths::InstalledFiles();
    // Under the switch lock, as a switch: no press meets a file half put back.
    const MachineLock lock(switch_press::kSwitchLockName, switch_press::kSwitchLockWaitMs);
    // Filled in like a failed press, so that DescribeFailedPress can word the refusal. It starts
    // as Busy and becomes LinkRefused once the lock is taken; that outcome counts only when
    // linkPath is not empty.
    switch_press::PressResult refused;
    refused.outcome = Outcome::Busy;
    refused.error = lock.error();
    if (lock.state() == MachineLock::State::Taken) {
        refused.linkPath = switch_press::LinkOnTheWay(files);
        refused.outcome = Outcome::LinkRefused;
    }
    // Both refusals leave here, before kept_versions::Restore is called.
    if (lock.state() != MachineLock::State::Taken || !refused.linkPath.empty()) {
        WriteLine(Stream::Err, switch_press::DescribeFailedPress(refused, L""));
        return ExitCodeOf(refused.outcome);
    }

    const kept_versions::RestoreResult restored = kept_versions::Restore(files, name);
    const std::wstring nothingChanged = L" Nothing was changed.";
    switch (restored.end) {
    case kept_versions::Restored::BadName:
    case kept_versions::Restored::NoSuchVersion:
        WriteLine(Stream::Err, L"\"" + name + L"\" is no kept version in " + files.backupFolder +
                                   L": give a name as \"versions\" lists it, without a folder, \"..\" or "
                                   L"wildcards." +
                                   nothingChanged);
        return kUsageError;
    // failure is dereferenced here and in the next two cases, so kept_versions::Restore has to
    // fill it for Unreadable, BackupFailed and CopyFailed.
    case kept_versions::Restored::Unreadable:
        WriteLine(Stream::Err,
                  DescribeFailure(L"The file\n" + restored.failure->source +
                                      L"\ncould not be read, or is empty, so the version cannot be "
                                      L"put back.",
                                  restored.failure->error) +
                      L"\n" + nothingChanged.substr(1));
        // substr(1) drops the leading space, as the sentence starts a line of its own here.
        return kSwitchFailed;
    case kept_versions::Restored::BackupFailed:
        WriteLine(Stream::Err,
                  DescribeFailure(L"The content of\n" + restored.failure->source +
                                      L"\nneeds keeping before it is replaced, but it could not be "
                                      L"kept in\n" +
                                      restored.failure->destination,
                                  restored.failure->error) +
                      L"\n" + nothingChanged.substr(1));
        return kSwitchFailed;
    // Unlike the cases above, this one does not say that nothing was changed.
    case kept_versions::Restored::CopyFailed:
        WriteLine(Stream::Err, named_copy::DescribeCopyFailure(*restored.failure));
        return kSwitchFailed;
    case kept_versions::Restored::Done:
        break;
    }
    // copied is false when the file held the version already; that counts as done too and exits
    // with kDone.
    std::wstring text = restored.copied
                            ? restored.version + L"\nwas put back over\n" + restored.file + L"\n"
                            : restored.file + L"\nholds that version already: nothing was copied.\n";
    for (const backup_store::KeptBackup& kept : restored.kept)
        text += L"What it held before was kept in\n" + kept.backup + L"\n";
    // Read anew after the restore, with lock still in scope, so the advice rests on what the files
    // hold now. The true is right because Run calls Restore only when the workstation is set up.
    const workstation_report::Status status = workstation_report::ReadStatus(true, files);
    text += L"\n" + workstation_report::StatusText(status) + L"\n" +
            workstation_report::InStepAdvice(status) + L"\n";
    console_output::Write(Stream::Out, text);
    return kDone;
}

int Check(bool setUp) {
    if (!setUp) {
        // The report is printed even here, made without any paths, and the exit code says the
        // rest.
        console_output::Write(Stream::Out,
                              workstation_report::CheckText(workstation_report::Check(false, {})));
        return kNotSetUp;
    }
    // Its temporary files must not meet a switch's clear-up.
    const MachineLock lock(switch_press::kSwitchLockName, switch_press::kSwitchLockWaitMs);
    // Without the lock no item is checked: the refusal is worded as a busy press, and no partial
    // report is printed.
    if (lock.state() != MachineLock::State::Taken) {
        switch_press::PressResult busy;
        busy.outcome = Outcome::Busy;
        busy.error = lock.error();
        WriteLine(Stream::Err, switch_press::DescribeFailedPress(busy, L""));
        return kBusy;
    }
    const std::vector<workstation_report::CheckItem> items =
        workstation_report::Check(true, config_paths::InstalledFiles());
    console_output::Write(Stream::Out, workstation_report::CheckText(items));
    // The whole report is out before the code is chosen. One Failed item is enough for
    // kNotAsExpected; warnings alone leave it at kDone.
    for (const workstation_report::CheckItem& item : items)
        if (item.level == workstation_report::Level::Failed)
            return kNotAsExpected;
    return kDone;
}

} // namespace

int Run(const std::vector<std::wstring>& args) {
    const command_line::Command command = command_line::Parse(args);
    // Has to come before the switch: a refused command can still have Help as its verb, which
    // would print the usage and exit with kDone.
    if (!command.error.empty()) {
        WriteLine(Stream::Err, command.error + L"\n");
        console_output::Write(Stream::Err, command_line::Usage());
        return kUsageError;
    }
    switch (command.verb) {
    case command_line::Verb::Help:
        console_output::Write(Stream::Out, command_line::Usage());
        return kDone;
    case command_line::Verb::Version:
        WriteLine(Stream::Out, L"ZorvBridgeOnOff " + VersionNumbers());
        return kDone;
    default:
        break;
    }

    // Comes after help and --version, so that both answer on a workstation that is not set up.
    const bool setUp = Module1::UseOfficeSettingsFile();
    switch (command.verb) {
    case command_line::Verb::Status:
        // Status and Check are given setUp because they have a report to print without a set-up;
        // the other verbs stop at NotSetUp.
        return Status(command, setUp);
    case command_line::Verb::Check:
        return Check(setUp);
    case command_line::Verb::On:
        if (!setUp)
            return NotSetUp();
        // Setting, plan and text have to name the same direction. The preview differs in its plan,
        // PreviewOn in place of SwitchOn.
        return command.whatIf
                   ? WhatIf(Module1::kStatusOn, switch_plans::PreviewOn, switch_press::kSwitchedOnText)
                   : Press(Module1::kStatusOn, switch_plans::SwitchOn, switch_press::kSwitchedOnText);
    case command_line::Verb::Off:
        if (!setUp)
            return NotSetUp();
        return command.whatIf
                   ? WhatIf(Module1::kStatusOff, switch_plans::PreviewOff, switch_press::kSwitchedOffText)
                   : Press(Module1::kStatusOff, switch_plans::SwitchOff, switch_press::kSwitchedOffText);
    case command_line::Verb::Versions:
        return setUp ? Versions(command) : NotSetUp();
    case command_line::Verb::Restore:
        return setUp ? Restore(command.name) : NotSetUp();
    // Help and Version have returned above, so no verb of today's list comes here.
    default:
        return kDone;
    }
}

} // namespace console_verbs
