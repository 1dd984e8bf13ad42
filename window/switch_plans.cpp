#include "window/switch_plans.h"

#include "common/file_facts.h"
#include "common/file_replace.h"
#include "common/scoped_win.h"
#include "window/file_compare.h"

#include <algorithm>
#include <array>
#include <cwchar>
#include <functional>

namespace switch_plans {

using file_facts::FolderOf;
using file_facts::NameOf;
using file_compare::Comparison;
using file_compare::SameBytes;
using file_compare::UnreadFile;
using file_facts::SizeOf;
using named_copy::CopyFailure;
using named_copy::CopyNamingFiles;

namespace {

constexpr wchar_t kBackupExtension[] = L".bak";

// The four files by number, so that a plan can say which file ends up with whose content.
enum File { kMsConfig, kSavedStock, kCustomSavedStock, kCustomConfig, kFileCount };

std::array<const std::wstring*, kFileCount> Paths(const ConfigFiles& files) {
    return {&files.msConfig, &files.savedStock, &files.customSavedStock, &files.customConfig};
}

// One copy of a plan: the destination ends with the source's content.
struct PlannedCopy {
    File source;
    File destination;
};

bool IsEmpty(HANDLE file) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(file, &size) && size.QuadPart == 0;
}

// Same when a backup in the folder already holds the file's content; Unreadable when none
// was found to and one of the same size could not be compared.
Comparison KeptAlready(const std::wstring& folder, const std::wstring& file, UnreadFile* unread) {
    const LONGLONG size = SizeOf(file);
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = folder + L"\\*" + kBackupExtension;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return Comparison::Different;
    Comparison kept = Comparison::Different;
    do {
        const LONGLONG foundSize = (static_cast<LONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && foundSize == size) {
            const Comparison compared = SameBytes(folder + L"\\" + found.cFileName, file, unread);
            if (compared != Comparison::Different)
                kept = compared;
        }
    } while (kept != Comparison::Same && FindNextFileW(search, &found));
    FindClose(search);
    return kept;
}

// A name for a backup of the file, after the date and time: msconfig.cfg.2026-12-15-083012.bak,
// with -2, -3, ... before the extension when a backup of the same second exists.
std::wstring BackupPathFor(const std::wstring& folder, const std::wstring& file) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t stamp[32];
    std::swprintf(stamp, 32, L".%04u-%02u-%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    const std::wstring base = folder + L"\\" + NameOf(file) + stamp;
    std::wstring path = base + kBackupExtension;
    for (int n = 2; file_facts::Exists(path); ++n)
        path = base + L"-" + std::to_wstring(n) + kBackupExtension;
    return path;
}

PlanResult Failed(Outcome end, std::optional<CopyFailure> failure) {
    PlanResult result;
    result.end = end;
    result.failure = std::move(failure);
    return result;
}

PlanResult EmptySource(const std::wstring& file) {
    PlanResult result;
    result.end = Outcome::EmptySource;
    result.emptyFile = file;
    return result;
}

// Whether the content of the replaced file is held once the plan is done (Same), by a file that
// takes it over or ends with the same bytes, or by a backup. Cheapest first: a file that takes
// it over, then the bytes that replace it (in normal use they are the same), then the other
// files' final content, then the backups. A comparison that could not read a file cannot
// tell: unless another one finds the content held, the answer is Unreadable.
Comparison HeldAfterwards(const ConfigFiles& files, const std::array<File, kFileCount>& endsWith,
                          File replaced, UnreadFile& unread) {
    const auto path = Paths(files);
    const std::wstring& file = *path[replaced];
    for (int f = 0; f < kFileCount; ++f)
        if (endsWith[f] == replaced)
            return Comparison::Same;
    bool unreadable = false;
    auto held = [&](Comparison compared) {
        unreadable = unreadable || compared == Comparison::Unreadable;
        return compared == Comparison::Same;
    };
    if (held(SameBytes(*path[endsWith[replaced]], file, &unread)))
        return Comparison::Same;
    for (int f = 0; f < kFileCount; ++f)
        if (f != replaced && held(SameBytes(*path[endsWith[f]], file, &unread)))
            return Comparison::Same;
    if (held(KeptAlready(files.backupFolder, file, &unread)))
        return Comparison::Same;
    return unreadable ? Comparison::Unreadable : Comparison::Different;
}

// Makes the copies: all made ready at once, then put in place in order (file_replace::CopyAll).
// First, content that a copy would replace and that no file would
// hold afterwards (MicroStation updated while the customization was on, a file edited by
// hand) is kept in the backup folder, unless a backup holds it already; when that cannot be
// done, nothing is copied.
PlanResult Run(const ConfigFiles& files, const std::vector<PlannedCopy>& copies) {
    const auto path = Paths(files);
    std::array<File, kFileCount> endsWith = {kMsConfig, kSavedStock, kCustomSavedStock, kCustomConfig};
    for (const PlannedCopy& copy : copies)
        endsWith[copy.destination] = endsWith[copy.source];

    PlanResult result;
    for (const PlannedCopy& copy : copies) {
        const File replaced = copy.destination;
        const std::wstring& file = *path[replaced];
        if (endsWith[replaced] == replaced || SizeOf(file) <= 0)
            continue; // unchanged, not there, or empty: nothing to lose
        UnreadFile unread;
        const Comparison held = HeldAfterwards(files, endsWith, replaced, unread);
        if (held == Comparison::Same)
            continue;
        if (held == Comparison::Unreadable) {
            result.end = Outcome::Unreadable;
            result.failure = CopyFailure{unread.file, {}, unread.error};
            return result;
        }
        CreateDirectoryW(files.backupFolder.c_str(), nullptr);
        const std::wstring backup = BackupPathFor(files.backupFolder, file);
        if (auto failure = CopyNamingFiles(file, backup)) {
            // The backups made before it stay, and are told.
            result.end = Outcome::BackupFailed;
            result.failure = failure;
            return result;
        }
        result.kept.push_back({file, backup, replaced == kMsConfig});
    }

    // The copies are made at once, so each reads the file whose content its destination ends
    // with, as that file is now (no plan copies into a file twice): ON's second copy, of the
    // saved stock file, reads MicroStation's.
    std::vector<file_replace::Copy> made;
    made.reserve(copies.size());
    for (const PlannedCopy& copy : copies)
        made.push_back({*path[endsWith[copy.destination]], *path[copy.destination]});
    const file_replace::CopiesResult copied = file_replace::CopyAll(made, files.backupFolder);
    if (!copied.ok()) {
        // Named as the plan names the copy.
        const PlannedCopy& failed = copies[copied.failed];
        const file_replace::Result& why = copied.result;
        result.end = Outcome::CopyFailed;
        result.failure = CopyFailure{*path[failed.source], *path[failed.destination], why.error,
                                     why.destinationWhole, why.aside};
    }
    return result;
}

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

// A killed run's leftover, and the file it goes back to when that file is missing.
struct Leftover {
    std::wstring path;
    std::wstring putBackAs;
};

std::vector<Leftover> LeftoversWithDestinations(const ConfigFiles& files) {
    std::vector<Leftover> found;
    const size_t aside = std::char_traits<wchar_t>::length(file_replace::kAsidePrefix);
    for (const std::wstring& path : Leftovers(files)) {
        Leftover left{path, {}};
        const std::wstring name = NameOf(path);
        for (const std::wstring* file : Paths(files))
            if (name.size() > aside &&
                CompareStringOrdinal(name.c_str() + aside, -1, NameOf(*file).c_str(), -1, TRUE) ==
                    CSTR_EQUAL &&
                FolderOf(*file) == FolderOf(path) && !file_facts::Exists(*file))
                left.putBackAs = *file;
        found.push_back(left);
    }
    return found;
}

// What a run that was ended half way (killed, a power cut) left in the folders a switch writes:
// MicroStation's, the customization's and the backups, whichever the plan copies into this time. A file moved
// aside is removed only once its content is held by one of the four files or a backup, or has just been kept
// in the backup folder (told in result.kept). False, with result saying why, when something stays that the
// plan's copies would overwrite or that belongs in place: the plan then copies nothing. What was put back or
// removed is told in result.recovered.
// Asked before the clear-up removes a file moved aside whose copy did take its place: true once
// its content is held by one of the four files or a backup, or has just been kept in the backup
// folder (told in result.kept). Otherwise result says why, and stopped is set.
class KeepBeforeRemoving {
  public:
    KeepBeforeRemoving(const ConfigFiles& files, PlanResult& result) : files_(files), result_(result) {}

    bool operator()(const std::wstring& aside, const std::wstring& destination) {
        UnreadFile unread;
        const Comparison held = HeldByAFile(aside, unread);
        if (held == Comparison::Same)
            return true;
        const Comparison kept = KeptAlready(files_.backupFolder, aside, &unread);
        if (kept == Comparison::Same)
            return true;
        if (stopped)
            return false;
        stopped = true;
        if (held == Comparison::Unreadable || kept == Comparison::Unreadable) {
            result_.end = Outcome::Unreadable;
            result_.failure = CopyFailure{unread.file, {}, unread.error};
            return false;
        }
        CreateDirectoryW(files_.backupFolder.c_str(), nullptr);
        const std::wstring backup = BackupPathFor(files_.backupFolder, destination);
        if (auto failure = CopyNamingFiles(aside, backup)) {
            result_.end = Outcome::BackupFailed;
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
        for (const std::wstring* file : Paths(files_)) {
            const Comparison compared = SameBytes(*file, aside, &unread);
            if (compared == Comparison::Same)
                return compared;
            unreadable = unreadable || compared == Comparison::Unreadable;
        }
        return unreadable ? Comparison::Unreadable : Comparison::Different;
    }

    const ConfigFiles& files_;
    PlanResult& result_;
};

bool RecoverFolders(const ConfigFiles& files, PlanResult& result) {
    const std::vector<std::wstring> four(
        {files.msConfig, files.savedStock, files.customSavedStock, files.customConfig});
    KeepBeforeRemoving keep(files, result);
    const file_replace::MayRemove mayRemove = std::ref(keep);
    const bool& stopped = keep.stopped;
    const std::vector<Leftover> found = LeftoversWithDestinations(files);
    bool recovered = true;
    for (const WrittenFolder& folder : WrittenFolders(files)) {
        for (const file_replace::Staying& left :
             file_replace::RecoverInterrupted(folder.folder, folder.replaceable, mayRemove, four)) {
            recovered = false;
            if (!stopped && left.destination.empty()) {
                // Where it belongs is written in the file itself (old bytes kept for a copy written
                // in place), and it could not be read: what it holds cannot be told either.
                result.end = Outcome::Unreadable;
                result.failure = CopyFailure{left.file, {}, left.error};
            } else if (!stopped) {
                result.end = Outcome::CopyFailed;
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
    return recovered && !stopped;
}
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

std::vector<std::wstring> KeptBackups(const ConfigFiles& files) {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW entry{};
    HANDLE search = FindFirstFileW((files.backupFolder + L"\\*" + kBackupExtension).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return found;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            found.push_back(files.backupFolder + L"\\" + entry.cFileName);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return found;
}

namespace {

// Clears up after a killed run first (see RecoverFolders), then runs the plan; content kept
// on the way is told with the plan's own.
PlanResult AfterRecovery(const ConfigFiles& files, PlanResult (*plan)(const ConfigFiles&)) {
    PlanResult recovered;
    if (!RecoverFolders(files, recovered))
        return recovered;
    PlanResult result = plan(files);
    result.kept.insert(result.kept.begin(), recovered.kept.begin(), recovered.kept.end());
    result.recovered = std::move(recovered.recovered);
    return result;
}

// Whether MicroStation's file, open, holds the customization's, open too; when one of them
// cannot be read, unread names it.
Comparison IsTheCustomization(HANDLE installed, HANDLE custom, const ConfigFiles& files, UnreadFile& unread) {
    return file_compare::SameBytesOpen({installed, files.msConfig}, {custom, files.customConfig}, &unread);
}

PlanResult On(const ConfigFiles& files) {
    // Saving MicroStation's file is only safe once it is known not to be the customization's
    // (the setting out of step with the files): saving that would overwrite the only copy of
    // the stock file. So both must be readable before anything is copied. The customization's
    // file stays open (others may only read it) until the plan is done, so that no other
    // program can change it between the comparison and the copy.
    DWORD error = 0;
    const ScopedFile customFile = file_replace::OpenForReading(files.customConfig, error);
    if (!customFile)
        return Failed(Outcome::CopyFailed, CopyFailure{files.customConfig, files.msConfig, error});
    // An empty configuration file is never a valid one: it is neither installed nor saved.
    if (IsEmpty(customFile.get()))
        return EmptySource(files.customConfig);
    bool customInstalled = false;
    {
        // Closed again before the last copy replaces it.
        const ScopedFile installed = file_replace::OpenForReading(files.msConfig, error);
        if (!installed)
            return Failed(Outcome::CopyFailed, CopyFailure{files.msConfig, files.savedStock, error});
        UnreadFile unread;
        const Comparison compared = IsTheCustomization(installed.get(), customFile.get(), files, unread);
        if (compared == Comparison::Unreadable)
            return Failed(Outcome::Unreadable, CopyFailure{unread.file, {}, unread.error});
        customInstalled = compared == Comparison::Same;
        // An empty msconfig.cfg is never saved. With a stock copy saved already (a crashed
        // editor or a full disk emptied it), the customization still goes in, over it, and OFF
        // can then bring the stock file back; without one, nothing is copied.
        if (!customInstalled && IsEmpty(installed.get())) {
            if (SizeOf(files.savedStock) <= 0 && SizeOf(files.customSavedStock) <= 0)
                return EmptySource(files.msConfig);
            customInstalled = true;
        }
    }
    if (customInstalled)
        return Run(files, {{kCustomConfig, kMsConfig}});
    return Run(files,
               {{kMsConfig, kSavedStock}, {kSavedStock, kCustomSavedStock}, {kCustomConfig, kMsConfig}});
}

// OFF with the customization installed and no saved stock copy: a kept backup of
// MicroStation's file that is not the customization's may be the only stock file left. The
// newest such one goes back (the customization's bytes it replaces are held by its own file, so
// nothing needs keeping); with none, the customization stays (NoStockCopy). A backup that cannot
// be read before one is found stops OFF (Unreadable), naming it.
PlanResult FromKeptBackup(const ConfigFiles& files) {
    struct Candidate {
        std::wstring path;
        FILETIME written;
    };
    std::vector<Candidate> backups;
    WIN32_FIND_DATAW entry{};
    const std::wstring pattern =
        files.backupFolder + L"\\" + NameOf(files.msConfig) + L".*" + kBackupExtension;
    HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                backups.push_back({files.backupFolder + L"\\" + entry.cFileName, entry.ftLastWriteTime});
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    std::sort(backups.begin(), backups.end(), [](const Candidate& a, const Candidate& b) {
        const LONG order = CompareFileTime(&a.written, &b.written);
        return order != 0 ? order > 0 : a.path > b.path;
    });
    for (const Candidate& backup : backups) {
        if (SizeOf(backup.path) <= 0)
            continue;
        // One that cannot be read may be the newest stock file there is: passing it over for an
        // older one, or for none, would be a guess. It stays open, others may only read it, until
        // it is copied, so that what goes back is what was compared.
        DWORD error = 0;
        const ScopedFile held = file_replace::OpenForReading(backup.path, error);
        if (!held && file_facts::IsNotFound(error))
            continue;
        if (!held)
            return Failed(Outcome::Unreadable, CopyFailure{backup.path, {}, error});
        UnreadFile unread;
        const Comparison custom = SameBytes(backup.path, files.customConfig, &unread);
        if (custom == Comparison::Unreadable)
            return Failed(Outcome::Unreadable, CopyFailure{unread.file, {}, unread.error});
        if (custom == Comparison::Same)
            continue;
        if (auto failure = CopyNamingFiles(backup.path, files.msConfig, files.backupFolder))
            return Failed(Outcome::CopyFailed, failure);
        PlanResult result;
        result.restoredFrom = backup.path;
        return result;
    }
    PlanResult result;
    result.end = Outcome::NoStockCopy;
    return result;
}

// OFF with no saved stock copy: NotActive when the customization is not installed,
// NoStockCopy when it is. The files are closed again on return, so that a kept backup may then
// take msconfig.cfg's place.
PlanResult WithoutStockCopy(const ConfigFiles& files) {
    // Only both files read whole can tell.
    PlanResult result;
    DWORD error = 0;
    const ScopedFile installed = file_replace::OpenForReading(files.msConfig, error);
    if (!installed) {
        if (file_facts::IsNotFound(error)) {
            result.end = Outcome::NotActive; // nothing is installed at all
            return result;
        }
        return Failed(Outcome::Unreadable, CopyFailure{files.msConfig, {}, error});
    }
    const ScopedFile customFile = file_replace::OpenForReading(files.customConfig, error);
    if (!customFile)
        return Failed(Outcome::Unreadable, CopyFailure{files.customConfig, {}, error});
    if (IsEmpty(customFile.get()))
        return EmptySource(files.customConfig);
    UnreadFile unread;
    const Comparison compared = IsTheCustomization(installed.get(), customFile.get(), files, unread);
    if (compared == Comparison::Unreadable)
        return Failed(Outcome::Unreadable, CopyFailure{unread.file, {}, unread.error});
    result.end = compared == Comparison::Same ? Outcome::NoStockCopy : Outcome::NotActive;
    return result;
}

PlanResult Off(const ConfigFiles& files) {
    // MicroStation's own saved copy, or else the customization's copy of it, which is kept
    // for just this. An empty one counts as none, and so does one that holds the
    // customization's own bytes: putting that back would leave the customization active.
    for (const File saved : {kSavedStock, kCustomSavedStock}) {
        const std::wstring& path = saved == kSavedStock ? files.savedStock : files.customSavedStock;
        if (SizeOf(path) <= 0)
            continue;
        UnreadFile unread;
        const Comparison custom = SameBytes(path, files.customConfig, &unread);
        if (custom == Comparison::Unreadable)
            return Failed(Outcome::Unreadable, CopyFailure{unread.file, {}, unread.error});
        if (custom == Comparison::Different)
            return Run(files, {{saved, kMsConfig}});
    }
    // No stock copy saved: the customization may be installed all the same.
    PlanResult installed = WithoutStockCopy(files);
    if (installed.end != Outcome::NoStockCopy)
        return installed;
    return FromKeptBackup(files);
}

} // namespace

PlanResult SwitchOn(const ConfigFiles& files) {
    return AfterRecovery(files, On);
}

PlanResult SwitchOff(const ConfigFiles& files) {
    return AfterRecovery(files, Off);
}

} // namespace switch_plans
