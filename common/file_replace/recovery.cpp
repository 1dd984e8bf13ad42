#include "common/file_replace/recovery.h"

#include "common/file_facts.h"
#include "common/file_replace/file_io.h"
#include "common/file_replace/in_place_journal.h"
#include "common/file_replace/temporary_names.h"
#include "common/link_guard.h"

#include <algorithm>
#include <optional>

namespace file_replace {

using file_facts::Exists;

std::vector<std::wstring> Leftovers(const std::wstring& folder,
                                    const std::vector<std::wstring>& replaceable) {
    // Every name of ours matches the pattern, so only those are listed: a search is the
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
        else if (!DeleteFileW(path.c_str()))
            left = UnrecoveredFile{path, {}, GetLastError(), true};
        if (left)
            unrecovered.push_back(*left);
    }
    return unrecovered;
}

} // namespace file_replace
