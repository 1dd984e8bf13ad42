#pragma once

#include "common/programs_running.h"
#include "resources/product_names.h"
#include "window/switch_plans.h"

#include <optional>
#include <string>
#include <vector>

// What a press of ON or OFF does, for the window and the console alike: take the computer's
// switch lock, record the setting, then switch the files, undo the record when the files could
// not be switched, and tell the user what came of it.
namespace switch_press {

// One switch at a time on the computer, from any front end, user or session.
inline constexpr wchar_t kSwitchLockName[] = L"Global\\ZorvBridgeOnOff.Switch";
// How long a press waits for another one to end before it gives up.
inline constexpr DWORD kSwitchLockWaitMs = 10000;

// The source of the press's events in the Windows Application log.
inline constexpr wchar_t kEventSource[] = L"" ZORV_EVENT_SOURCE;

// Which front end a press came from, as its event tells.
enum class FrontEnd { Window, Console };

// What the status line says after a press that switched.
inline constexpr wchar_t kSwitchedOnText[] =
    L"The ZORV Bridge MicroStation Customization is currently active";
inline constexpr wchar_t kSwitchedOffText[] =
    L"The ZORV Bridge MicroStation Customization is currently not active";

// How a press ended (see switch_plans::Outcome). After a failed switch the record was put back,
// unless restoreError says otherwise; NoStockCopy leaves it saying ON.
using switch_plans::Outcome;

struct PressResult {
    Outcome outcome = Outcome::Switched;
    DWORD error = 0; // why the setting was not recorded, or the copy failed, when known
    std::optional<named_copy::CopyFailure> failure;
    DWORD restoreError = 0; // after a failed press: 0 when the record is as it should be
    std::wstring emptyFile;
    std::wstring linkPath;
    bool otherNames = false; // LinkRefused: linkPath is the settings file, and it has more than one name
    std::vector<backup_store::KeptBackup> kept;
    std::vector<std::wstring> recovered; // what a killed run had left, put back or removed
    std::wstring restoredFrom;           // OFF without a saved stock copy: the kept backup put back
    bool customizationUpdated = false;   // ON took a new release over an earlier one
    std::vector<switch_plans::PlanResult::NamedCopy> copies; // WhatIf: what the switch would copy
    std::wstring backupFolder;                               // where kept content is, for NoStockCopy's text
    // After a press that switched, or found nothing to do: whether MicroStation was running then.
    programs_running::Look microStation;
};

// Takes the switch lock, refuses links on the way to any file a switch touches and a settings
// file with more than one name (the profile functions write into it by name), then writes
// the setting to the status record, keeping the result in Module1::LastWriteResult, and runs
// the plan on the files as they are now only when that result says it was written. Whatever
// ends the press early (a failed copy, an exception) puts the record back as it was.
// A press that switched, or found nothing to do, then looks whether MicroStation is running
// (see LookForMicroStation): a look, not a lock, made after the lock is let go.
// Last, it writes one event for the press in the Application log (see event_log), naming the
// front end; an event that cannot be written changes nothing.
PressResult RecordAndSwitch(const std::wstring& setting, switch_plans::Plan plan,
                            const config_paths::ConfigFiles& files, FrontEnd frontEnd);

// What RecordAndSwitch would come to, without changing anything: the lock (taken for the look, so
// that no switch is under way), the links, whether the record could be written, and the plan's
// preview (switch_plans::PreviewOn or PreviewOff) with the copies it would make. No event.
PressResult WhatIf(const std::wstring& setting, switch_plans::Plan preview,
                   const config_paths::ConfigFiles& files);

// The first link on the way to the settings file or any of the files a switch reads, writes or
// recovers in; empty when there is none.
std::wstring LinkOnTheWay(const config_paths::ConfigFiles& files);

// What the status, check and the press's event call whether MicroStation is running.
inline constexpr wchar_t kMicroStationRunningLabel[] = L"MicroStation running:";

// The processes that run from MicroStation's folder now.
programs_running::Look LookForMicroStation();

// Whether MicroStation is running, for a status line and the press's event: "yes", "no", or
// "unknown" with how many processes could not be looked at.
std::wstring RunningText(const programs_running::Look& look);

// "yes", "no" or "unknown", for scripts.
const wchar_t* RunningName(programs_running::Running running);

// True for a press that switched, or found nothing to do: the status line then shows the new
// status.
bool Switched(Outcome outcome);

// True for the outcomes the user is told of in an error box.
bool IsError(Outcome outcome);

// Tells the user what the press came to, through the message seam, in a box owned by owner:
// an error for a press that could not switch, a notice for one that has something to tell,
// nothing otherwise (the length check has told already).
void Report(const PressResult& result, const std::wstring& setting, HWND owner);

// What the user is told when the chosen setting could not be saved (error 0: no reason known).
std::wstring SettingNotSavedMessage(const std::wstring& settingsFile, unsigned long error);

// The error box's text after a press that recorded the setting but could not switch: what
// went wrong, and what became of the setting. For CopyFailed, EmptySource, BackupFailed,
// NoStockCopy and Unreadable; for Busy and LinkRefused, why nothing was done.
std::wstring DescribeFailedPress(const PressResult& result, const std::wstring& setting);

// The information box's text after a press that switched, or found nothing to do; empty when
// there is nothing to tell. One box tells it all: what was put back or kept, and, when the switch
// copied files while MicroStation was running, that it takes effect once MicroStation is started
// again (in the words of the setting chosen).
std::wstring DescribeNotice(const PressResult& result, const std::wstring& setting);

} // namespace switch_press
