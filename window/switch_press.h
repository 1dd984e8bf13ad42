#pragma once

#include "window/config_switch.h"

#include <functional>
#include <optional>
#include <string>

// What a press of ON or OFF does, apart from the window: record the setting, then switch
// the files, and undo the record when the files could not be switched.
namespace switch_press {

enum class Outcome {
    Switched,    // recorded and every copy made
    NotRecorded, // the settings file could not be written; nothing was copied
    TooLong,     // refused by the length check (the user has been told)
    CopyFailed,  // a copy failed; the record was put back, unless restoreError says otherwise
};

struct PressResult {
    Outcome outcome;
    DWORD error = 0; // why the setting was not recorded, or the copy failed, when known
    std::optional<config_switch::CopyFailure> failure;
    DWORD restoreError = 0; // after a failed copy: 0 when the record is back as it was
};

using SwitchPlan = std::optional<config_switch::CopyFailure> (*)(const config_switch::ConfigFiles&);

// Writes the setting to the status record (keeping the result in Module1::LastWriteResult);
// once it is written, calls whenRecorded and runs the plan on the files. Whatever ends the
// press early (a failed copy, an exception) puts the record back as it was.
PressResult RecordAndSwitch(const std::wstring& setting, SwitchPlan plan,
                            const config_switch::ConfigFiles& files,
                            const std::function<void()>& whenRecorded);

// What the user is told after a failed copy: the copy, and what became of the setting.
std::wstring DescribeCopyFailed(const PressResult& result, const std::wstring& setting);

} // namespace switch_press
