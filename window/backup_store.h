#pragma once

#include "common/scoped_win.h"
#include "window/file_compare.h"
#include "window/named_copy.h"

#include <optional>
#include <string>
#include <vector>

// The backup folder: content that a switch would otherwise lose is kept there, each time under a
// new name, and nothing there is ever removed. The plans and the clear-up of a killed run ask it
// whether a content is kept already, keep what is not, and OFF may take a kept stock file back.
namespace backup_store {

using file_compare::Comparison;
using file_compare::UnreadFile;

// A file's content that a switch kept before replacing it, since no other file held it.
struct KeptBackup {
    std::wstring file;
    std::wstring backup;
    bool microStationsFile;            // msconfig.cfg, which MicroStation's own updates rewrite
    bool earlierCustomization = false; // msconfig.cfg held an earlier release of the customization
};

// The backups kept so far in the folder, as full paths.
std::vector<std::wstring> KeptBackups(const std::wstring& folder);

// Same when a backup in the folder already holds the file's content; Unreadable when none
// was found to and one of the same size could not be compared (unread, when given, says which).
Comparison HeldByABackup(const std::wstring& folder, const std::wstring& file, UnreadFile* unread = nullptr);

// Copies content into the folder (made when first needed) as a new backup named for the file
// it is the content of: msconfig.cfg.2026-12-15-083012.bak, with -2, -3, ... before the
// extension when a backup of the same second exists. backup says where; a failure names both.
std::optional<named_copy::CopyFailure> Keep(const std::wstring& folder, const std::wstring& content,
                                            const std::wstring& of, std::wstring& backup);

// What a search for a backup to put back came to: the backup found (path empty when none
// serves), held open until it is used, others allowed only to read it, so that what is put back
// is what was compared; or the file that stopped the search, unread.
struct FoundBackup {
    std::wstring path;
    ScopedFile held;
    std::optional<UnreadFile> unread;
};

// The newest backup of the file that is not empty, does not hold what unlike holds, and is no
// content the program put in place as the customization (remembered in memoryFile). One
// that cannot be read stops the search: it may be the newest there is, and passing it over for
// an older one, or for none, would be a guess.
FoundBackup NewestNotHolding(const std::wstring& folder, const std::wstring& of, const std::wstring& unlike,
                             const std::wstring& memoryFile);

} // namespace backup_store
