/*
 * Keeps contents as time-stamped copies in one folder and finds them again by their bytes. Both
 * searches read the folder afresh through List, so no state is shared between calls and a backup
 * may vanish between being listed and being opened; such a one is passed over. A backup that
 * exists but cannot be read is reported instead of being counted as different, since callers
 * decide from the answer what still has to be kept or put back.
 */
#include "window/backup_store.h"

#include "common/file_facts.h"
#include "common/file_replace.h"
#include "window/customization_memory.h"

#include <algorithm>
#include <cwchar>

namespace backup_store {

namespace {

constexpr wchar_t kBackupExtension[] = L".bak";

struct Listed {
    std::wstring path;
    LONGLONG size;
    FILETIME written;
};

// The backups in the folder whose names begin with start, as the folder lists them.
std::vector<Listed> List(const std::wstring& folder, const std::wstring& start = {}) {
    std::vector<Listed> found;
    WIN32_FIND_DATAW entry{};
    // With start "msconfig.cfg." the pattern ends in msconfig.cfg.*.bak; with an empty start it
    // takes in every .bak file. A folder that does not exist yet gives an empty list, not an
    // error.
    const ScopedFind search(
        FindFirstFileW((folder + L"\\" + start + L"*" + kBackupExtension).c_str(), &entry));
    if (!search)
        return found;
    // FindFirstFileW has already filled entry with the first match, so it is handled before the
    // next is asked for.
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            found.push_back({folder + L"\\" + entry.cFileName,
                             (static_cast<LONGLONG>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow,
                             entry.ftLastWriteTime});
    } while (FindNextFileW(search.get(), &entry));
    return found;
}

// Only picks a name that is free at this moment; nothing is created here to reserve it.
std::wstring NewBackupPath(const std::wstring& folder, const std::wstring& of) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t stamp[32];
    std::swprintf(stamp, 32, L".%04u-%02u-%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    const std::wstring base = folder + L"\\" + file_facts::NameOf(of) + stamp;
    std::wstring path = base + kBackupExtension;
    for (int n = 2; file_facts::Exists(path); ++n)
        path = base + L"-" + std::to_wstring(n) + kBackupExtension;
    return path;
}

} // namespace

std::vector<std::wstring> KeptBackups(const std::wstring& folder) {
    std::vector<std::wstring> paths;
    for (const Listed& backup : List(folder))
        paths.push_back(backup.path);
    return paths;
}

Comparison HeldByABackup(const std::wstring& folder, const std::wstring& file, UnreadFile* unread) {
    const LONGLONG size = file_facts::SizeOf(file);
    Comparison held = Comparison::Different;
    // True for a file opened; one that is there but could not be opened is told in unread, and
    // makes the answer Unreadable unless a backup is found to hold the content.
    auto opened = [&](const ScopedFile& opening, const std::wstring& path, DWORD error) {
        if (!opening && !file_facts::IsNotFound(error)) {
            // A later failure overwrites an earlier one, so unread names the last file that
            // failed.
            if (unread)
                *unread = {path, error};
            held = Comparison::Unreadable;
        }
        return static_cast<bool>(opening);
    };
    // The file is opened once, for the first backup of its size, and compared with each of them.
    ScopedFile content;
    DWORD contentError = 0;
    bool contentOpened = false;
    for (const Listed& backup : List(folder)) {
        // Contents of different sizes cannot be equal, so these backups are not even opened, and
        // one that is unreadable does not affect the answer.
        if (backup.size != size)
            continue;
        DWORD error = 0;
        const ScopedFile candidate = file_replace::OpenForReading(backup.path, error);
        if (!opened(candidate, backup.path, error))
            continue;
        if (!contentOpened) {
            content = file_replace::OpenForReading(file, contentError);
            contentOpened = true;
        }
        // contentError outlives the pass that opened the file, so each later pass sees the same
        // failure again.
        if (!opened(content, file, contentError))
            continue;
        const Comparison compared =
            file_compare::SameBytesOpen({candidate.get(), backup.path}, {content.get(), file}, unread);
        if (compared == Comparison::Same)
            return compared;
        if (compared == Comparison::Unreadable)
            held = compared;
    }
    return held;
}

std::optional<named_copy::CopyFailure> Keep(const std::wstring& folder, const std::wstring& content,
                                            const std::wstring& of, std::wstring& backup) {
    // Fails when the folder exists already, which is the usual case; if it is really missing, the
    // copy below fails and reports it.
    CreateDirectoryW(folder.c_str(), nullptr);
    backup = NewBackupPath(folder, of);
    return named_copy::CopyNamingFiles(content, backup);
}

FoundBackup NewestNotHolding(const std::wstring& folder, const std::wstring& of, const std::wstring& unlike,
                             const std::wstring& memoryFile) {
    // The dot ends the name: without it, backups of a file whose name merely begins with this one
    // would match too.
    std::vector<Listed> backups = List(folder, file_facts::NameOf(of) + L".");
    // Newest write time first; equal times fall back to the path, so the order does not depend on
    // how the folder lists its files.
    std::sort(backups.begin(), backups.end(), [](const Listed& a, const Listed& b) {
        const LONG order = CompareFileTime(&a.written, &b.written);
        return order != 0 ? order > 0 : a.path > b.path;
    });
    for (const Listed& backup : backups) {
        if (file_facts::SizeOf(backup.path) <= 0)
            continue;
        DWORD error = 0;
        ScopedFile held = file_replace::OpenForReading(backup.path, error);
        if (!held && file_facts::IsNotFound(error))
            continue;
        if (!held)
            return {{}, {}, UnreadFile{backup.path, error}};
        UnreadFile unread;
        // Opens the backup a second time by its path while held stays open, which works because
        // held lets others read.
        const Comparison compared = file_compare::SameBytes(backup.path, unlike, &unread);
        if (compared == Comparison::Unreadable)
            return {{}, {}, unread};
        if (compared == Comparison::Same)
            continue;
        const Comparison earlier =
            customization_memory::IsRemembered(memoryFile, held.get(), backup.path, &unread);
        if (earlier == Comparison::Unreadable)
            return {{}, {}, unread};
        // Only a definite Different ends the search with a find; a remembered content moves it on
        // to the next older backup.
        if (earlier == Comparison::Different)
            return {backup.path, std::move(held), std::nullopt};
    }
    return {};
}

} // namespace backup_store
