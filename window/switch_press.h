#pragma once

#include "window/config_switch.h"

#include <optional>
#include <string>
#include <vector>

// What a press of ON or OFF does, apart from the window: record the setting, then switch
// the files, and undo the record when the files could not be switched.
namespace switch_press {

enum class Outcome {
    Switched,     // recorded and every copy made (content may have been kept first: see kept)
    NotActive,    // OFF with the customization not installed and no stock copy: recorded, nothing copied
    NotRecorded,  // the settings file could not be written; nothing was copied
    TooLong,      // refused by the length check (the user has been told)
    CopyFailed,   // a copy failed; the record was put back, unless restoreError says otherwise
    EmptySource,  // a source was empty; nothing copied, the record put back as after a failed copy
    BackupFailed, // content that needed keeping could not be kept; nothing copied, record put back
    NoStockCopy,  // OFF with the customization installed and no stock copy: the record says ON
    Unreadable, // OFF without a stock copy could not tell what is installed; nothing copied, record put back
};

struct PressResult {
    Outcome outcome = Outcome::Switched;
    DWORD error = 0; // why the setting was not recorded, or the copy failed, when known
    std::optional<config_switch::CopyFailure> failure;
    DWORD restoreError = 0; // after a failed press: 0 when the record is as it should be
    std::wstring emptyFile;
    std::vector<config_switch::KeptBackup> kept;
};

// Writes the setting to the status record, keeping the result in Module1::LastWriteResult,
// and runs the plan on the files only when that result says it was written. Whatever ends
// the press early (a failed copy, an exception) puts the record back as it was.
PressResult RecordAndSwitch(const std::wstring& setting, config_switch::Plan plan,
                            const config_switch::ConfigFiles& files);

// True for the outcomes the user is told of in an error box.
bool IsError(Outcome outcome);

// The error box's text after a press that recorded the setting but could not switch: what
// went wrong, and what became of the setting. For CopyFailed, EmptySource, BackupFailed,
// NoStockCopy and Unreadable.
std::wstring DescribeFailedPress(const PressResult& result, const std::wstring& setting);

// The information box's text after a press that switched, or found nothing to do; empty when
// there is nothing to tell.
std::wstring DescribeNotice(const PressResult& result);

} // namespace switch_press
