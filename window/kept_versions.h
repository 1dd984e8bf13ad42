#pragma once

#include "window/backup_store.h"
#include "window/config_paths.h"
#include "window/named_copy.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

// The versions a workstation keeps in its backup folder, for an administrator: each one listed
// with the file it came from and what it is now, and one put back over that file.
namespace kept_versions {

// What a kept version's content is now, beside the configuration files.
enum class Now { StockCopy, Customization, EarlierCustomization, Other, Unreadable };

struct KeptVersion {
    std::wstring name; // in the backup folder, as "restore" takes it
    std::wstring path;
    std::wstring cameFrom; // the configuration file it was kept from
    FILETIME kept{};       // when: the backup's last write time
    ULONGLONG size = 0;
    Now now = Now::Other;
};

// Every kept version in the backup folder, oldest first. Files there of other names are none.
std::vector<KeptVersion> List(const config_paths::ConfigFiles& files);

// How a restore ended.
enum class Restored {
    Done,          // the version is in its file now (or was already: copied stays false)
    BadName,       // the name is a path, has "..", a wildcard, or is empty
    NoSuchVersion, // the name is no kept version in the backup folder
    Unreadable,    // the version could not be read, or is empty (failure says why)
    BackupFailed,  // what it would replace could not be kept first: nothing was copied
    CopyFailed,    // the copy failed (failure says how the file was left)
};

struct RestoreResult {
    Restored end = Restored::Done;
    std::wstring version; // the kept version's path
    std::wstring file;    // the file it went back over
    bool copied = false;
    std::optional<named_copy::CopyFailure> failure;
    std::vector<backup_store::KeptBackup> kept; // what it replaced, kept since no other file held it
};

// Puts the kept version named back over the file it came from, whole, through the copy engine.
// What that file holds is kept first in the backup folder unless another configuration file or a
// backup holds it. The caller holds the switch lock and has refused links on the way.
RestoreResult Restore(const config_paths::ConfigFiles& files, const std::wstring& name);

} // namespace kept_versions
