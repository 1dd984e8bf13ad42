/*
 * Reads the backup folder as a set of versions and can copy one back over the file its name points
 * to. The name alone decides where a version belongs, while its content is compared with the
 * present configuration files and the memory file to say what it is now. A restore runs in a fixed
 * order: check the name, hold the version open, make sure what it replaces is held elsewhere, then
 * copy. A failure at any step returns before the copy or reports the copy's own.
 */
#include "window/kept_versions.h"

#include "common/file_facts.h"
#include "common/file_replace.h"
#include "common/scoped_win.h"
#include "window/customization_memory.h"
#include "window/file_compare.h"

#include <algorithm>
#include <cwctype>

namespace kept_versions {

namespace {

using file_compare::Comparison;

// Too short a text is refused before the iterators are formed, which would otherwise run past its
// end. A count of zero gives true.
bool IsDigits(const std::wstring& text, size_t from, size_t count) {
    if (from + count > text.size())
        return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                       text.begin() + static_cast<std::ptrdiff_t>(from + count),
                       [](wchar_t c) { return std::iswdigit(c) != 0; });
}

// The kept version's stamp after the file's name: ".2026-12-15-083012", maybe "-2", then ".bak".
bool IsStamp(const std::wstring& stamp) {
    // The shortest stamp is 22 characters: 18 for the dot, date and time, and 4 for ".bak".
    if (stamp.size() < 22 || stamp.compare(stamp.size() - 4, 4, L".bak") != 0)
        return false;
    if (stamp[0] != L'.' || !IsDigits(stamp, 1, 4) || stamp[5] != L'-' || !IsDigits(stamp, 6, 2) ||
        stamp[8] != L'-' || !IsDigits(stamp, 9, 2) || stamp[11] != L'-' || !IsDigits(stamp, 12, 6))
        return false;
    // What lies between the time and ".bak": with "-2" the stamp has 24 characters, so two are
    // taken from index 18. A lone "-" needs the size test, since IsDigits accepts zero digits.
    const std::wstring rest = stamp.substr(18, stamp.size() - 22);
    return rest.empty() || (rest[0] == L'-' && IsDigits(rest, 1, rest.size() - 1) && rest.size() > 1);
}

bool StartsWithName(const std::wstring& name, const wchar_t* file) {
    const std::wstring start = std::wstring(file) + L".";
    // Only the leading part is compared, ignoring case. The size test keeps that part within the
    // name and leaves at least one character after the dot.
    return name.size() > start.size() && CompareStringOrdinal(name.c_str(), static_cast<int>(start.size()),
                                                              start.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The configuration file a kept version's name says it came from; empty for any other name.
// Both saved stock copies are kept under one name, amsconfig.cfg: it goes back as MicroStation's.
std::wstring CameFrom(const config_paths::ConfigFiles& files, const std::wstring& name) {
    const std::pair<const wchar_t*, const std::wstring*> known[] = {
        {config_paths::kMsConfigName, &files.msConfig},
        {config_paths::kSavedStockName, &files.savedStock},
        {config_paths::kCustomConfigName, &files.customConfig}};
    // The stamp is cut at the file name's length, so it keeps the dot that IsStamp wants at index
    // 0: amsconfig.cfg.2026-12-15-083012.bak gives ".2026-12-15-083012.bak".
    for (const auto& [file, path] : known)
        if (StartsWithName(name, file) && IsStamp(name.substr(std::wcslen(file))))
            return *path;
    return {};
}

// What the open content is beside the configuration files as they are now.
Now WhatItIs(HANDLE content, const std::wstring& path, const config_paths::ConfigFiles& files) {
    // The present customization is tried before the memory, because its content may be remembered
    // as well and would then pass for an earlier release.
    DWORD error = 0;
    const ScopedFile custom = file_replace::OpenForReading(files.customConfig, error);
    if (custom) {
        const Comparison compared = file_replace::SameContents(content, custom.get());
        if (compared != Comparison::Different)
            return compared == Comparison::Same ? Now::Customization : Now::Unreadable;
    }
    switch (customization_memory::IsRemembered(files.memoryFile, content, path)) {
    case Comparison::Same:
        return Now::EarlierCustomization;
    case Comparison::Unreadable:
        return Now::Unreadable;
    case Comparison::Different:
        break;
    }
    // A saved copy proves a stock file only while its own content is not remembered as a
    // customization. One that cannot be opened or compared is passed over, and the content may end
    // as Other.
    for (const std::wstring* stock : {&files.savedStock, &files.customSavedStock}) {
        const ScopedFile saved = file_replace::OpenForReading(*stock, error);
        if (saved && file_replace::SameContents(content, saved.get()) == Comparison::Same &&
            customization_memory::IsRemembered(files.memoryFile, saved.get(), *stock) ==
                Comparison::Different)
            return Now::StockCopy;
    }
    return Now::Other;
}

// Restore joins the name to the backup folder, so separators, colons and ".." are refused to keep
// the path directly inside it.
bool IsPlainName(const std::wstring& name) {
    return !name.empty() && name.find_first_of(L"\\/:*?\"<>|") == std::wstring::npos &&
           name.find(L"..") == std::wstring::npos && name != L".";
}

RestoreResult Ended(Restored end, RestoreResult result) {
    result.end = end;
    return result;
}

} // namespace

std::vector<KeptVersion> List(const config_paths::ConfigFiles& files) {
    std::vector<KeptVersion> versions;
    for (const std::wstring& path : backup_store::KeptBackups(files.backupFolder)) {
        KeptVersion version;
        version.name = file_facts::NameOf(path);
        version.path = path;
        version.cameFrom = CameFrom(files, version.name);
        if (version.cameFrom.empty())
            continue;
        WIN32_FILE_ATTRIBUTE_DATA data{};
        // When this fails the version is still listed, with a zero time that sorts it first.
        if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
            version.kept = data.ftLastWriteTime;
            version.size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        }
        DWORD error = 0;
        const ScopedFile content = file_replace::OpenForReading(path, error);
        version.now = content ? WhatItIs(content.get(), path, files) : Now::Unreadable;
        versions.push_back(version);
    }
    std::sort(versions.begin(), versions.end(), [](const KeptVersion& a, const KeptVersion& b) {
        // Equal times fall back to the name, so the order does not depend on how the folder was
        // read.
        const LONG order = CompareFileTime(&a.kept, &b.kept);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return versions;
}

RestoreResult Restore(const config_paths::ConfigFiles& files, const std::wstring& name) {
    RestoreResult result;
    if (!IsPlainName(name))
        return Ended(Restored::BadName, result);
    result.version = files.backupFolder + L"\\" + name;
    result.file = CameFrom(files, name);
    const DWORD attributes = file_facts::AttributesOf(result.version);
    if (result.file.empty() || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Ended(Restored::NoSuchVersion, result);

    // Held open, others allowed only to read it, so that what is put back is what was looked at.
    DWORD error = 0;
    const ScopedFile version = file_replace::OpenForReading(result.version, error);
    LARGE_INTEGER size{};
    if (version && !GetFileSizeEx(version.get(), &size))
        error = GetLastError();
    else if (version && size.QuadPart == 0)
        error = ERROR_EMPTY; // an empty configuration file is never put in place
    if (!version || error) {
        result.failure = named_copy::CopyFailure{result.version, result.file, error};
        return Ended(Restored::Unreadable, result);
    }

    // What the file holds now, unless it is the version itself, or another file or a backup
    // holds it, is kept first.
    file_compare::UnreadFile unread;
    Comparison held = file_compare::SameBytes(result.version, result.file, &unread);
    if (held == Comparison::Same)
        return result; // already in place
    // Same here means that no backup is needed, so both the search and the Keep below are skipped.
    if (file_facts::SizeOf(result.file) <= 0)
        held = Comparison::Same; // nothing there to lose
    // The search goes on only while held is Different. The first Same ends it, and so does the
    // first Unreadable, which then ends the restore with nothing copied.
    for (const std::wstring* other :
         {&files.msConfig, &files.savedStock, &files.customSavedStock, &files.customConfig})
        if (held == Comparison::Different && *other != result.file)
            held = file_compare::SameBytes(*other, result.file, &unread);
    if (held == Comparison::Different)
        held = backup_store::HeldByABackup(files.backupFolder, result.file, &unread);
    if (held == Comparison::Unreadable) {
        result.failure = named_copy::CopyFailure{unread.file, {}, unread.error};
        return Ended(Restored::Unreadable, result);
    }
    if (held == Comparison::Different) {
        std::wstring backup;
        if (auto failure = backup_store::Keep(files.backupFolder, result.file, result.file, backup)) {
            result.failure = failure;
            return Ended(Restored::BackupFailed, result);
        }
        // Recorded before the copy, so that a failed copy still tells the caller where the old
        // content was kept.
        result.kept.push_back({result.file, backup, result.file == files.msConfig});
    }
    if (auto failure = named_copy::CopyNamingFiles(result.version, result.file, files.backupFolder)) {
        result.failure = failure;
        return Ended(Restored::CopyFailed, result);
    }
    result.copied = true;
    return result;
}

} // namespace kept_versions
