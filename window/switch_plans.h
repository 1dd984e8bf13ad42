#pragma once

#include "window/backup_store.h"
#include "window/config_paths.h"
#include "window/named_copy.h"

#include <optional>
#include <string>
#include <vector>

// Switching MicroStation between its stock configuration file and the customization's,
// by copying whole files. Contents are never read for meaning, only copied and compared. Each
// plan first clears up after a killed run (see folder_recovery::RecoverFolders), and copies nothing
// when something stays there.
namespace switch_plans {

// How a switch ended, for the plans and the press that runs them alike: a plan ends with one
// of the first seven; the press adds the four after them.
enum class Outcome {
    Switched,     // every copy made (content may have been kept first: see kept)
    NotActive,    // OFF: no saved stock file, and the customization is not installed: nothing to do
    NoStockCopy,  // OFF: the customization is installed, but no saved stock file exists to put back
    Unreadable,   // a file that a comparison decides on could not be read: nothing was copied
    EmptySource,  // a source was empty: nothing was copied
    BackupFailed, // content that needed keeping could not be kept: nothing was copied
    CopyFailed,   // a copy failed, or a killed run's file could not be put back; none was made
                  // when one could not be made ready, those before it stay made when it failed to
                  // take its place; msconfig.cfg is as it was unless failure says it is not whole
    NotRecorded,  // the press: the settings file could not be written (or read for the undo)
    TooLong,      // the press: refused by the length check (the user has been told)
    Busy,         // the press: another switch held the lock for the whole wait, or it could not be had
    LinkRefused,  // the press: a folder or file on the way is a link (see linkPath)
};

struct PlanResult {
    Outcome end = Outcome::Switched;
    // CopyFailed; BackupFailed (the file and its backup); Unreadable (the file)
    std::optional<named_copy::CopyFailure> failure;
    std::wstring emptyFile;                     // EmptySource
    std::vector<backup_store::KeptBackup> kept; // content kept before it was replaced
    // OFF without a saved stock copy: the kept backup put back as MicroStation's file.
    std::wstring restoredFrom;
    // ON over an earlier release of the customization: the new release took its place, and the
    // saved stock copies were left as they are.
    bool customizationUpdated = false;
    // A preview: the copies the plan would make, in order, as source and destination. Content it
    // would keep first is in kept, with the backup folder for its backup, not yet named.
    struct NamedCopy {
        std::wstring source;
        std::wstring destination;
    };
    std::vector<NamedCopy> copies;
    // What a killed run had left and the plan's clear-up put back or removed, one line each; in
    // a preview, what it would clear up.
    std::vector<std::wstring> recovered;
    // True when the plan did what was asked, or found nothing to do.
    bool ok() const { return end == Outcome::Switched || end == Outcome::NotActive; }
};

// Saves the stock file (in MicroStation's folder and the customization's) and installs
// the customization's file. Says which copy failed, when one did (see Outcome::CopyFailed).
PlanResult SwitchOn(const config_paths::ConfigFiles& files);

// Puts the saved stock file back as MicroStation's configuration file: MicroStation's own
// saved copy, or else the customization's copy of it.
PlanResult SwitchOff(const config_paths::ConfigFiles& files);

// What SwitchOn or SwitchOff would do, weighed on the files as they are, without changing any:
// the copies, the content kept first and how the plan would end. A killed run's leftovers are
// listed in recovered, not cleared up, and the customization is not remembered.
PlanResult PreviewOn(const config_paths::ConfigFiles& files);
PlanResult PreviewOff(const config_paths::ConfigFiles& files);

// One of the two plans.
using Plan = PlanResult (*)(const config_paths::ConfigFiles& files);

} // namespace switch_plans
