#include "common/file_replace.h"

#include "common/file_facts.h"
#include "common/link_guard.h"
#include "common/wine_as_root.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <cwctype>

namespace file_replace {

using file_facts::AttributesOf;
using file_facts::Exists;
using file_facts::FolderOf;
using file_facts::HasAttribute;
using file_facts::NameOf;

namespace {

// Fills the temporary file with the source's bytes and flushes them to disk, so that a power
// cut after the replace cannot leave a half file in its place. Closes it, ready to be moved.
DWORD Fill(TempFile& temp, HANDLE source) {
    DWORD error = Stream(source, temp.file(), Step::WriteTemp, temp.path());
    if (!error)
        error = Injected(Step::FlushTemp, temp.path());
    if (!error)
        error = LastErrorUnless(FlushFileBuffers(temp.file()));
    temp.Close();
    return error;
}

// One copy made ready to take its destination's place: its temporary file complete, flushed
// and closed; or, without the right to create a file beside the destination, the source kept
// open to be written into it at its turn; or why neither.
struct PreparedCopy {
    DWORD error = 0;
    bool replacing = false;
    TempFile temp;
    ScopedFile inPlaceFrom;
};

void PrepareCopy(const Copy& copy, const std::wstring& keepFolder, PreparedCopy& prepared) {
    const std::wstring& destination = copy.destination;
    // A folder is never replaced by a file, as CopyFileW answers too (Wine's ReplaceFileW
    // would move the folder aside).
    if (HasAttribute(destination, FILE_ATTRIBUTE_DIRECTORY)) {
        prepared.error = ERROR_ACCESS_DENIED;
        return;
    }
    prepared.error = wine_as_root::ReadOnlyRefusal(destination);
    if (prepared.error)
        return;
    ScopedFile in = OpenForReading(copy.source, prepared.error);
    if (!in)
        return;
    prepared.replacing = Exists(destination);
    prepared.error = prepared.temp.Create(FolderOf(destination));
    if (!prepared.error) {
        prepared.error = Fill(prepared.temp, in.get());
        return;
    }
    // Without the right to create files beside the destination, a user who may write it
    // still gets the copy at its turn, as a plain copy would give it.
    if (prepared.replacing && prepared.error == ERROR_ACCESS_DENIED && !keepFolder.empty()) {
        prepared.error = 0;
        prepared.inPlaceFrom = std::move(in);
    }
}

// Prepares every copy, one after another on this thread, all before any is put in place.
// A configuration file is a few kilobytes: threads would cost more to start than they save.
void PrepareAll(const std::vector<Copy>& copies, const std::wstring& keepFolder,
                std::vector<PreparedCopy>& prepared) {
    for (std::size_t i = 0; i < copies.size(); ++i)
        PrepareCopy(copies[i], keepFolder, prepared[i]);
}

// The prepared copy takes its destination's place, or is written into it.
Result PutPreparedCopyInPlace(const Copy& copy, PreparedCopy& prepared, const std::wstring& keepFolder) {
    if (prepared.inPlaceFrom) {
        Result result = WriteInPlace(prepared.inPlaceFrom.get(), copy.destination, keepFolder);
        prepared.inPlaceFrom.reset();
        return result;
    }
    Replaced placed = ReplaceWhole(prepared.temp, copy.destination, prepared.replacing);
    // Written into the destination instead only where the user may not rename it, never
    // because another program holds it: from the complete, flushed temporary file.
    if (!placed.renameRefused || keepFolder.empty())
        return placed.result;
    DWORD ignored = 0;
    const ScopedFile from = OpenForReading(prepared.temp.path(), ignored);
    return from ? WriteInPlace(from.get(), copy.destination, keepFolder) : placed.result;
}

} // namespace

CopiesResult CopyAll(const std::vector<Copy>& copies, const std::wstring& keepFolder) {
    for (std::size_t i = 0; i < copies.size(); ++i)
        for (std::size_t earlier = 0; earlier < i; ++earlier)
            if (SamePath(copies[i].source, copies[earlier].destination))
                return {0, i, {ERROR_INVALID_PARAMETER}};

    // Every temporary file that is not put in place is removed with these, on every way out.
    std::vector<PreparedCopy> prepared(copies.size());
    PrepareAll(copies, keepFolder, prepared);
    for (std::size_t i = 0; i < copies.size(); ++i)
        if (prepared[i].error)
            return {0, i, {prepared[i].error}};
    for (std::size_t i = 0; i < copies.size(); ++i) {
        Result placed = PutPreparedCopyInPlace(copies[i], prepared[i], keepFolder);
        if (!placed.ok())
            return {i, i, std::move(placed)};
    }
    return {copies.size(), 0, {}};
}

Result CopyWhole(const std::wstring& source, const std::wstring& destination,
                 const std::wstring& keepFolder) {
    return CopyAll({{source, destination}}, keepFolder).result;
}

Result WriteWhole(const std::string& bytes, const std::wstring& destination) {
    if (HasAttribute(destination, FILE_ATTRIBUTE_DIRECTORY))
        return {ERROR_ACCESS_DENIED};
    if (const DWORD refused = wine_as_root::ReadOnlyRefusal(destination))
        return {refused};
    const bool replacing = Exists(destination);
    TempFile temp;
    DWORD error = temp.Create(FolderOf(destination));
    if (!error)
        error = WriteAll(temp.file(), bytes.data(), bytes.size());
    if (!error)
        error = LastErrorUnless(FlushFileBuffers(temp.file()));
    temp.Close();
    if (error)
        return {error};
    return ReplaceWhole(temp, destination, replacing).result;
}

std::vector<std::wstring> Leftovers(const std::wstring& folder,
                                    const std::vector<std::wstring>& replaceable) {
    // Every name of ours starts with the prefix, so only those are listed: a search is the
    // dearest part of a small switch. A link is never ours, whatever its name: it is left
    // alone, so that nothing is moved or removed through it.
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(TemporaryNames::SearchPattern(folder).c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    std::vector<std::wstring> names;
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            (TemporaryNames::IsAsideOf(name, replaceable) || TemporaryNames::IsTemporary(name) ||
             TemporaryNames::IsKeep(name)) &&
            !link_guard::IsLink(folder + L"\\" + name))
            names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

namespace {

Comparison SameFiles(const std::wstring& a, const std::wstring& b) {
    DWORD ignored = 0;
    const ScopedFile first = OpenForReading(a, ignored);
    const ScopedFile second = OpenForReading(b, ignored);
    return first && second ? SameContents(first.get(), second.get()) : Comparison::Unreadable;
}

// A file moved aside: back in its place when its copy never arrived; otherwise removed once
// its content is known to be held elsewhere.
std::optional<UnrecoveredFile> RecoverAside(const std::wstring& path, const std::wstring& destination,
                                            const ContentHeldElsewhere& heldElsewhere) {
    if (!Exists(destination)) {
        const DWORD error = RetryWhileHeld(destination, [&] { return MoveAndFlush(path, destination); });
        if (error)
            return UnrecoveredFile{path, destination, error};
        return std::nullopt;
    }
    // An empty file moved aside holds nothing to lose (a crashed editor had emptied the
    // destination before the copy that moved it aside).
    if (file_facts::SizeOf(path) != 0 && SameFiles(path, destination) != Comparison::Same &&
        !(heldElsewhere && heldElsewhere(path, destination)))
        return UnrecoveredFile{path, destination, 0};
    if (!DeleteFileW(path.c_str()))
        return UnrecoveredFile{path, destination, GetLastError()};
    return std::nullopt;
}

// Old bytes kept for a copy written in place: written back into the destination when they
// were complete, since the copy may have stopped half way; removed when they were not, since
// the destination was not touched yet. Only for a destination the caller named.
std::optional<UnrecoveredFile> RecoverKept(const std::wstring& path,
                                           const std::vector<std::wstring>& keptFor) {
    KeptBytesReader kept;
    if (const DWORD error = kept.Open(path))
        return UnrecoveredFile{path, {}, error};
    if (!kept.ours())
        return std::nullopt; // not one of ours after all: left alone
    if (!kept.complete()) {
        kept.Remove();
        return std::nullopt;
    }
    if (std::none_of(keptFor.begin(), keptFor.end(),
                     [&](const std::wstring& named) { return SamePath(named, kept.destination()); }))
        return std::nullopt;
    if (const DWORD error = kept.PutBack())
        return UnrecoveredFile{path, kept.destination(), error};
    kept.Remove();
    return std::nullopt;
}

} // namespace

std::vector<UnrecoveredFile> RecoverInterrupted(const std::wstring& folder,
                                                const std::vector<std::wstring>& replaceable,
                                                const ContentHeldElsewhere& heldElsewhere,
                                                const std::vector<std::wstring>& keptFor) {
    std::vector<UnrecoveredFile> unrecovered;
    for (const std::wstring& name : Leftovers(folder, replaceable)) {
        const std::wstring path = folder + L"\\" + name;
        std::optional<UnrecoveredFile> left;
        if (TemporaryNames::IsAsideOf(name, replaceable))
            left = RecoverAside(path, folder + L"\\" + TemporaryNames::MovedAsideFrom(name), heldElsewhere);
        else if (TemporaryNames::IsKeep(name))
            left = RecoverKept(path, keptFor);
        else
            DeleteFileW(path.c_str());
        if (left)
            unrecovered.push_back(*left);
    }
    return unrecovered;
}

} // namespace file_replace
