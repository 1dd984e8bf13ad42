#pragma once

#include "window/backup_store.h"
#include "window/config_paths.h"
#include "window/named_copy.h"

#include <optional>
#include <string>
#include <vector>

// What a press clears up before its plan runs, after a run that was ended half way (killed, a
// power cut) in the folders a switch copies into: the copy engine's own clear-up, told which
// names a switch replaces there, asked to keep in the backup folder what no file holds before
// it removes it.
namespace folder_recovery {

// What such a run left in the folders a switch copies into (the program's temporary files, files
// moved aside, old bytes kept for a copy written in place), as full paths.
std::vector<std::wstring> Leftovers(const config_paths::ConfigFiles& files);

// The folders a switch copies into: MicroStation's, the customization's, the backups.
std::vector<std::wstring> FoldersWritten(const config_paths::ConfigFiles& files);

// How a clear-up ended. It stops at the first leftover that must stay: one that could not be
// put back (PutBackFailed), whose content could not be kept (BackupFailed), or whose content
// could not be compared (Unreadable); failure then names it.
struct Recovery {
    enum class Stop { None, Unreadable, BackupFailed, PutBackFailed };
    Stop stop = Stop::None;
    std::optional<named_copy::CopyFailure> failure;
    std::vector<backup_store::KeptBackup> kept; // content kept before a leftover was removed
    std::vector<std::wstring> recovered;        // what was put back or removed, one line each
    bool ok() const { return stop == Stop::None; }
};

// Clears up what such a run left in the folders a switch writes: a file moved aside goes back
// when its file is missing; one whose copy took its place is removed only once its content is
// held by one of the four files or a backup, or has just been kept in the backup folder (told in
// kept). Anything that stays is something the plan's copies would overwrite or that belongs in
// place: the plan must then copy nothing.
Recovery RecoverFolders(const config_paths::ConfigFiles& files);

} // namespace folder_recovery
