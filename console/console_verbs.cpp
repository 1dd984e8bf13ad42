#include "console/console_verbs.h"

#include "common/app_info.h"
#include "common/machine_lock.h"
#include "common/message_box.h"
#include "console/command_line.h"
#include "console/console_output.h"
#include "console/workstation_report.h"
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
    if (!setUp)
        return kNotSetUp;
    if (command.expect.empty())
        return kDone;
    return command.expect == workstation_report::VerdictName(status.verdict) ? kDone : kNotAsExpected;
}

int Press(const std::wstring& setting, switch_plans::Plan plan, const wchar_t* switchedText) {
    const switch_press::PressResult result = switch_press::RecordAndSwitch(
        setting, plan, config_paths::InstalledFiles(), switch_press::FrontEnd::Console);
    if (switch_press::Switched(result.outcome))
        WriteLine(Stream::Out, switchedText);
    switch_press::Report(result, setting, nullptr);
    if (switch_press::Switched(result.outcome))
        return kDone;
    return result.outcome == Outcome::Busy ? kBusy : kSwitchFailed;
}

int Check(bool setUp) {
    if (!setUp) {
        console_output::Write(Stream::Out,
                              workstation_report::CheckText(workstation_report::Check(false, {})));
        return kNotSetUp;
    }
    // Its temporary files must not meet a switch's clear-up.
    const MachineLock lock(switch_press::kSwitchLockName, switch_press::kSwitchLockWaitMs);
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
    for (const workstation_report::CheckItem& item : items)
        if (item.level == workstation_report::Level::Failed)
            return kNotAsExpected;
    return kDone;
}

} // namespace

int Run(const std::vector<std::wstring>& args) {
    const command_line::Command command = command_line::Parse(args);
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

    const bool setUp = Module1::UseOfficeSettingsFile();
    switch (command.verb) {
    case command_line::Verb::Status:
        return Status(command, setUp);
    case command_line::Verb::Check:
        return Check(setUp);
    case command_line::Verb::On:
        return setUp ? Press(Module1::kStatusOn, switch_plans::SwitchOn, switch_press::kSwitchedOnText)
                     : NotSetUp();
    case command_line::Verb::Off:
        return setUp ? Press(Module1::kStatusOff, switch_plans::SwitchOff, switch_press::kSwitchedOffText)
                     : NotSetUp();
    default:
        return kDone;
    }
}

} // namespace console_verbs
