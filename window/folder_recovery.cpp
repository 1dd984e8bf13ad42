#include "window/folder_recovery.h"

#include "common/error_text.h"
#include "common/file_facts.h"
#include "common/file_replace.h"
#include "window/file_compare.h"

#include <functional>

namespace folder_recovery {

using config_paths::ConfigFiles;
using file_compare::Comparison;
using file_compare::UnreadFile;
using file_facts::FolderOf;
using file_facts::NameOf;
using named_copy::CopyFailure;

namespace {

// A folder that a switch copies into, and the names it replaces there.
struct WrittenFolder {
    std::wstring folder;
    std::vector<std::wstring> replaceable;
};

// MicroStation's folder, the customization's, and the backups, in that order.
std::vector<WrittenFolder> WrittenFolders(const ConfigFiles& files) {
    return {{FolderOf(files.msConfig), {NameOf(files.msConfig), NameOf(files.savedStock)}},
            {FolderOf(files.customSavedStock), {NameOf(files.customSavedStock)}},
            {files.backupFolder, {}}};
}

std::vector<std::wstring> FourFiles(const ConfigFiles& files) {
    return {files.msConfig, files.savedStock, files.customSavedStock, files.customConfig};
}

// A killed run's leftover, and the file it goes back to when that file is missing.
struct Leftover {
    std::wstring path;
    std::wstring putBackAs;
};

std::vector<Leftover> LeftoversWithDestinations(const ConfigFiles& files) {
    std::vector<Leftover> found;
    for (const std::wstring& path : Leftovers(files)) {
        Leftover left{path, {}};
        const std::wstring name = NameOf(path);
        for (const std::wstring& file : FourFiles(files))
            if (file_replace::TemporaryNames::IsAsideOf(name, NameOf(file)) &&
                FolderOf(file) == FolderOf(path) && !file_facts::Exists(file))
                left.putBackAs = file;
        found.push_back(left);
    }
    return found;
}

// Asked before the clear-up removes a file moved aside whose copy did take its place: true once
// its content is held by one of the four files or a backup, or has just been kept in the backup
// folder (told in the recovery's kept). Otherwise the recovery says why, and stopped is set.
class KeepBeforeRemoving {
  public:
    KeepBeforeRemoving(const ConfigFiles& files, Recovery& result) : files_(files), result_(result) {}

    bool operator()(const std::wstring& aside, const std::wstring& destination) {
        UnreadFile unread;
        const Comparison held = HeldByAFile(aside, unread);
        if (held == Comparison::Same)
            return true;
        const Comparison kept = backup_store::HeldByABackup(files_.backupFolder, aside, &unread);
        if (kept == Comparison::Same)
            return true;
        if (stopped)
            return false;
        stopped = true;
        if (held == Comparison::Unreadable || kept == Comparison::Unreadable) {
            result_.stop = Recovery::Stop::Unreadable;
            result_.failure = CopyFailure{unread.file, {}, unread.error};
            return false;
        }
        std::wstring backup;
        if (auto failure = backup_store::Keep(files_.backupFolder, aside, destination, backup)) {
            result_.stop = Recovery::Stop::BackupFailed;
            result_.failure = failure;
            return false;
        }
        stopped = false;
        result_.kept.push_back({destination, backup, destination == files_.msConfig});
        return true;
    }

    bool stopped = false;

  private:
    // Same when one of the four files holds the content; Unreadable when none does and one
    // could not be compared.
    Comparison HeldByAFile(const std::wstring& aside, UnreadFile& unread) const {
        bool unreadable = false;
        for (const std::wstring& file : FourFiles(files_)) {
            const Comparison compared = file_compare::SameBytes(file, aside, &unread);
            if (compared == Comparison::Same)
                return compared;
            unreadable = unreadable || compared == Comparison::Unreadable;
        }
        return unreadable ? Comparison::Unreadable : Comparison::Different;
    }

    const ConfigFiles& files_;
    Recovery& result_;
};

} // namespace

std::vector<std::wstring> Leftovers(const ConfigFiles& files) {
    std::vector<std::wstring> found;
    for (const WrittenFolder& written : WrittenFolders(files))
        for (const std::wstring& name : file_replace::Leftovers(written.folder, written.replaceable))
            found.push_back(written.folder + L"\\" + name);
    return found;
}

std::vector<std::wstring> FoldersWritten(const ConfigFiles& files) {
    std::vector<std::wstring> folders;
    for (const WrittenFolder& written : WrittenFolders(files))
        folders.push_back(written.folder);
    return folders;
}

Recovery RecoverFolders(const ConfigFiles& files) {
    Recovery result;
    KeepBeforeRemoving keep(files, result);
    const file_replace::ContentHeldElsewhere mayRemove = std::ref(keep);
    const bool& stopped = keep.stopped;
    const std::vector<Leftover> found = LeftoversWithDestinations(files);
    // Each folder is listed once: with nothing left there, there is nothing to clear up (the
    // switch lock keeps any other run from leaving something meanwhile).
    if (found.empty())
        return result;
    const std::vector<std::wstring> four = FourFiles(files);
    bool recovered = true;
    for (const WrittenFolder& folder : WrittenFolders(files)) {
        for (const file_replace::UnrecoveredFile& left :
             file_replace::RecoverInterrupted(folder.folder, folder.replaceable, mayRemove, four)) {
            // A temporary file holds nothing of anyone's: one that stays is told, and stops nothing.
            if (left.temporary) {
                result.recovered.push_back(left.file + L": could not be removed: " + ErrorReason(left.error));
                continue;
            }
            recovered = false;
            if (!stopped && left.destination.empty()) {
                // Where it belongs is written in the file itself (old bytes kept for a copy written
                // in place), and it could not be read: what it holds cannot be told either.
                result.stop = Recovery::Stop::Unreadable;
                result.failure = CopyFailure{left.file, {}, left.error};
            } else if (!stopped) {
                result.stop = Recovery::Stop::PutBackFailed;
                result.failure = CopyFailure{left.file, left.destination, left.error, false, left.file};
            }
            break;
        }
        if (!recovered || stopped)
            break;
    }
    for (const Leftover& left : found)
        if (!file_facts::Exists(left.path))
            result.recovered.push_back(
                left.path + (left.putBackAs.empty() ? L": removed" : L": put back as " + left.putBackAs));
    return result;
}

} // namespace folder_recovery
