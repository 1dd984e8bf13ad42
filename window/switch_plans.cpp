#include "window/switch_plans.h"

#include "common/file_facts.h"
#include "common/file_replace.h"
#include "common/scoped_win.h"
#include "window/customization_memory.h"
#include "window/file_compare.h"
#include "window/folder_recovery.h"

#include <algorithm>
#include <array>

namespace switch_plans {

using config_paths::ConfigFiles;
using file_compare::Comparison;
using file_compare::UnreadFile;
using file_facts::SizeOf;
using named_copy::CopyFailure;

namespace {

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
// takes it over or ends with the same bytes, or by a backup. Likeliest first: a file that takes
// it over, then the bytes that replace it (the same when the customization goes in over
// itself), then the customization's file (which holds what a normal OFF replaces), then the
// other files' final content, then the backups. A comparison that could not read a file
// cannot tell: unless another one finds the content held, the answer is Unreadable.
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
    // Each content is compared once: several files can end with the same one.
    std::array<bool, kFileCount> compared{};
    auto heldBy = [&](File content) {
        if (compared[content])
            return false;
        compared[content] = true;
        return held(file_compare::SameBytes(*path[content], file, &unread));
    };
    if (heldBy(endsWith[replaced]) || (replaced != kCustomConfig && heldBy(endsWith[kCustomConfig])))
        return Comparison::Same;
    for (int f = 0; f < kFileCount; ++f)
        if (f != replaced && heldBy(endsWith[f]))
            return Comparison::Same;
    if (held(backup_store::HeldByABackup(files.backupFolder, file, &unread)))
        return Comparison::Same;
    return unreadable ? Comparison::Unreadable : Comparison::Different;
}

// Files the plan holds open already, by number (nullptr for the others): the copies read them
// through the same handles, so that what is copied is what the plan looked at, and they are
// closed before any destination changes (a handle of ours on a destination would refuse the
// rename over it).
using OpenFiles = std::array<ScopedFile*, kFileCount>;

// Makes the copies: all made ready at once, then put in place in order (file_replace::CopyAll).
// First, content that a copy would replace and that no file would
// hold afterwards (MicroStation updated while the customization was on, a file edited by
// hand) is kept in the backup folder, unless a backup holds it already; when that cannot be
// done, nothing is copied.
PlanResult Run(const ConfigFiles& files, const std::vector<PlannedCopy>& copies, bool preview,
               const OpenFiles& open = {}) {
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
        std::wstring backup;
        if (preview) {
            // A content kept a moment before would hold this one by then.
            const bool keptBefore =
                std::any_of(result.kept.begin(), result.kept.end(), [&](const auto& kept) {
                    return file_compare::SameBytes(kept.file, file) == Comparison::Same;
                });
            if (!keptBefore)
                result.kept.push_back({file, files.backupFolder, replaced == kMsConfig}); // no name yet
            continue;
        }
        if (auto failure = backup_store::Keep(files.backupFolder, file, file, backup)) {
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
    if (preview) {
        for (const PlannedCopy& copy : copies)
            result.copies.push_back({*path[copy.source], *path[copy.destination]});
        return result;
    }
    std::vector<file_replace::Copy> made;
    made.reserve(copies.size());
    std::array<bool, kFileCount> read{};
    for (const PlannedCopy& copy : copies) {
        const File source = endsWith[copy.destination];
        read[source] = true;
        made.push_back({*path[source], *path[copy.destination], open[source]});
    }
    for (std::size_t file = 0; file < kFileCount; ++file)
        if (open[file] && !read[file])
            open[file]->reset();
    const file_replace::CopiesResult copied = file_replace::CopyAll(made, files.backupFolder);
    if (!copied.ok()) {
        // Named as the plan names the copy.
        const PlannedCopy& failed = copies[copied.failed];
        const file_replace::Result& why = copied.result;
        result.end = Outcome::CopyFailed;
        result.failure = CopyFailure{
            *path[failed.source], *path[failed.destination], why.error, why.destinationWhole, why.aside,
            why.undoError};
    }
    return result;
}

// The outcome of a plan that a clear-up stopped before it.
Outcome StoppedBy(folder_recovery::Recovery::Stop stop) {
    switch (stop) {
    case folder_recovery::Recovery::Stop::Unreadable:
        return Outcome::Unreadable;
    case folder_recovery::Recovery::Stop::BackupFailed:
        return Outcome::BackupFailed;
    case folder_recovery::Recovery::Stop::PutBackFailed:
    case folder_recovery::Recovery::Stop::None:
        break;
    }
    return Outcome::CopyFailed;
}

// Clears up after a killed run first (see folder_recovery::RecoverFolders), then runs the plan; content
// kept on the way is told with the plan's own.
PlanResult AfterRecovery(const ConfigFiles& files, PlanResult (*plan)(const ConfigFiles&, bool),
                         bool preview) {
    if (preview) {
        // What a clear-up would find; the plan is then weighed on the files as they are.
        PlanResult result = plan(files, true);
        for (const std::wstring& leftover : folder_recovery::Leftovers(files))
            result.recovered.push_back(leftover);
        return result;
    }
    folder_recovery::Recovery recovered = folder_recovery::RecoverFolders(files);
    PlanResult result;
    if (!recovered.ok()) {
        result.end = StoppedBy(recovered.stop);
        result.failure = std::move(recovered.failure);
    } else {
        result = plan(files, false);
    }
    result.kept.insert(result.kept.begin(), recovered.kept.begin(), recovered.kept.end());
    result.recovered = std::move(recovered.recovered);
    return result;
}

// Whether MicroStation's file, open, holds the customization's, open too; when one of them
// cannot be read, unread names it.
Comparison IsTheCustomization(HANDLE installed, HANDLE custom, const ConfigFiles& files, UnreadFile& unread) {
    return file_compare::SameBytesOpen({installed, files.msConfig}, {custom, files.customConfig}, &unread);
}

PlanResult On(const ConfigFiles& files, bool preview) {
    // Saving MicroStation's file is only safe once it is known not to be the customization's
    // (the setting out of step with the files): saving that would overwrite the only copy of
    // the stock file. So both must be readable before anything is copied. Both files stay open
    // (others may only read them) until they are copied, so that no other program can change
    // them between the comparison and the copy.
    DWORD error = 0;
    ScopedFile customFile = file_replace::OpenForReading(files.customConfig, error);
    if (!customFile)
        return Failed(Outcome::CopyFailed, CopyFailure{files.customConfig, files.msConfig, error});
    // An empty configuration file is never a valid one: it is neither installed nor saved.
    if (IsEmpty(customFile.get()))
        return EmptySource(files.customConfig);
    customization_memory::Memory memory(files.memoryFile);
    ScopedFile installed = file_replace::OpenForReading(files.msConfig, error);
    if (!installed)
        return Failed(Outcome::CopyFailed, CopyFailure{files.msConfig, files.savedStock, error});
    UnreadFile unread;
    const Comparison compared = IsTheCustomization(installed.get(), customFile.get(), files, unread);
    if (compared == Comparison::Unreadable)
        return Failed(Outcome::Unreadable, CopyFailure{unread.file, {}, unread.error});
    bool customInstalled = compared == Comparison::Same;
    // An earlier release of the customization, put in place by a switch before its file changed,
    // is no stock file: the new release goes in over it, and the saved stock copies stay as they are.
    bool earlierRelease = false;
    if (!customInstalled && !IsEmpty(installed.get())) {
        const Comparison earlier = memory.Holds(installed.get(), files.msConfig, &unread);
        if (earlier == Comparison::Unreadable)
            return Failed(Outcome::Unreadable, CopyFailure{unread.file, {}, unread.error});
        earlierRelease = earlier == Comparison::Same;
    }
    // An empty msconfig.cfg is never saved. With a stock copy saved already (a crashed
    // editor or a full disk emptied it), the customization still goes in, over it, and OFF
    // can then bring the stock file back; without one, nothing is copied.
    if (!customInstalled && IsEmpty(installed.get())) {
        if (SizeOf(files.savedStock) <= 0 && SizeOf(files.customSavedStock) <= 0)
            return EmptySource(files.msConfig);
        customInstalled = true;
    }
    // Remembered on disk before MicroStation's file can hold it, so that once the customization's
    // file changes, no switch takes this content for a stock file. Where it cannot be, nothing is
    // copied: the copy of the customization's file into the memory failed.
    if (const DWORD notRemembered = preview ? 0 : memory.Remember(customFile.get()))
        return Failed(Outcome::CopyFailed, CopyFailure{files.customConfig, files.memoryFile, notRemembered});
    OpenFiles open{};
    open[kCustomConfig] = &customFile;
    open[kMsConfig] = &installed;
    if (customInstalled)
        return Run(files, {{kCustomConfig, kMsConfig}}, preview, open);
    if (earlierRelease) {
        PlanResult result = Run(files, {{kCustomConfig, kMsConfig}}, preview, open);
        result.customizationUpdated = result.end == Outcome::Switched;
        for (backup_store::KeptBackup& kept : result.kept)
            kept.earlierCustomization = kept.file == files.msConfig;
        return result;
    }
    return Run(files,
               {{kMsConfig, kSavedStock}, {kSavedStock, kCustomSavedStock}, {kCustomConfig, kMsConfig}},
               preview, open);
}

// OFF with the customization installed and no saved stock copy: a kept backup of
// MicroStation's file that is not the customization's may be the only stock file left. The
// newest such one goes back; with none, the customization stays (NoStockCopy). A backup that
// cannot be read before one is found stops OFF (Unreadable), naming it. The customization's
// bytes it replaces are held by the customization's file; an earlier release of them is held by
// no file once the new release has come, and is kept first, as any content a switch replaces.
PlanResult FromKeptBackup(const ConfigFiles& files, bool preview) {
    // Held open until it is copied.
    const backup_store::FoundBackup found = backup_store::NewestNotHolding(
        files.backupFolder, files.msConfig, files.customConfig, files.memoryFile);
    if (found.unread)
        return Failed(Outcome::Unreadable, CopyFailure{found.unread->file, {}, found.unread->error});
    PlanResult result;
    if (found.path.empty()) {
        result.end = Outcome::NoStockCopy;
        return result;
    }
    // MicroStation's file ends with the backup's content, which no plan's file stands for: it is
    // weighed against the customization's file in its place, and then against the rest.
    const std::array<File, kFileCount> endsWith = {kCustomConfig, kSavedStock, kCustomSavedStock,
                                                   kCustomConfig};
    UnreadFile unread;
    const Comparison held = HeldAfterwards(files, endsWith, kMsConfig, unread);
    if (held == Comparison::Unreadable)
        return Failed(Outcome::Unreadable, CopyFailure{unread.file, {}, unread.error});
    if (held == Comparison::Different) {
        std::wstring backup = files.backupFolder; // no name yet in a preview
        if (!preview)
            if (auto failure = backup_store::Keep(files.backupFolder, files.msConfig, files.msConfig, backup))
                return Failed(Outcome::BackupFailed, failure);
        result.kept.push_back({files.msConfig, backup, true, true});
    }
    if (preview)
        result.copies.push_back({found.path, files.msConfig});
    else if (auto failure = named_copy::CopyNamingFiles(found.path, files.msConfig, files.backupFolder))
        return Failed(Outcome::CopyFailed, failure);
    result.restoredFrom = found.path;
    return result;
}

// OFF with no saved stock copy: NotActive when the customization is not installed,
// NoStockCopy when it is. The files are closed again on return, so that a kept backup may then
// take msconfig.cfg's place.
PlanResult WithoutStockCopy(const ConfigFiles& files, const customization_memory::Memory& memory) {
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
    Comparison compared = IsTheCustomization(installed.get(), customFile.get(), files, unread);
    // An earlier release of the customization is the customization installed too.
    if (compared == Comparison::Different)
        compared = memory.Holds(installed.get(), files.msConfig, &unread);
    if (compared == Comparison::Unreadable)
        return Failed(Outcome::Unreadable, CopyFailure{unread.file, {}, unread.error});
    result.end = compared == Comparison::Same ? Outcome::NoStockCopy : Outcome::NotActive;
    return result;
}

// Same when the file holds the customization's bytes, or an earlier release of them.
Comparison IsACustomization(const std::wstring& path, const ConfigFiles& files,
                            const customization_memory::Memory& memory, UnreadFile& unread) {
    const Comparison current = file_compare::SameBytes(path, files.customConfig, &unread);
    if (current != Comparison::Different)
        return current;
    DWORD error = 0;
    const ScopedFile file = file_replace::OpenForReading(path, error);
    if (!file) {
        unread = {path, error};
        return Comparison::Unreadable;
    }
    return memory.Holds(file.get(), path, &unread);
}

PlanResult Off(const ConfigFiles& files, bool preview) {
    // MicroStation's own saved copy, or else the customization's copy of it, which is kept
    // for just this. An empty one counts as none, and so does one that holds the
    // customization's own bytes, or an earlier release of them: putting that back would leave
    // a customization active.
    const customization_memory::Memory memory(files.memoryFile);
    for (const File saved : {kSavedStock, kCustomSavedStock}) {
        const std::wstring& path = saved == kSavedStock ? files.savedStock : files.customSavedStock;
        if (SizeOf(path) <= 0)
            continue;
        UnreadFile unread;
        const Comparison custom = IsACustomization(path, files, memory, unread);
        if (custom == Comparison::Unreadable)
            return Failed(Outcome::Unreadable, CopyFailure{unread.file, {}, unread.error});
        if (custom == Comparison::Different)
            return Run(files, {{saved, kMsConfig}}, preview);
    }
    // No stock copy saved: the customization may be installed all the same.
    PlanResult installed = WithoutStockCopy(files, memory);
    if (installed.end != Outcome::NoStockCopy)
        return installed;
    return FromKeptBackup(files, preview);
}

} // namespace

PlanResult SwitchOn(const ConfigFiles& files) {
    return AfterRecovery(files, On, false);
}

PlanResult SwitchOff(const ConfigFiles& files) {
    return AfterRecovery(files, Off, false);
}

PlanResult PreviewOn(const ConfigFiles& files) {
    return AfterRecovery(files, On, true);
}

PlanResult PreviewOff(const ConfigFiles& files) {
    return AfterRecovery(files, Off, true);
}

} // namespace switch_plans
