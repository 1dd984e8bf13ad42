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

// The destination's old bytes, kept in a file of the engine's own in the keep folder while a
// copy is written into the destination: on disk, not in memory, so that no size is too large
// and a kill in the middle loses nothing. The file starts with a header that names the
// destination; it counts once it is complete (flushed whole, then its state set and flushed),
// which it is before the first byte is written into the destination.
class KeptBytes {
  public:
    KeptBytes() = default;
    KeptBytes(const KeptBytes&) = delete;
    KeptBytes& operator=(const KeptBytes&) = delete;

    // Copies what from holds, from its start, into a new file in folder.
    DWORD Keep(const std::wstring& folder, const std::wstring& destination, HANDLE from) {
        CreateDirectoryW(folder.c_str(), nullptr);
        DWORD error =
            file_.Create(folder, TemporaryNames::Numbered::Keep, Step::KeepOld, GENERIC_READ | GENERIC_WRITE);
        if (error)
            return error;
        Header header{};
        std::char_traits<char>::copy(header.magic, kKeepMagic, sizeof(header.magic));
        header.state = kWriting;
        header.pathChars = static_cast<std::uint32_t>(destination.size());
        error = WriteAll(file_.file(), reinterpret_cast<const char*>(&header), sizeof(header));
        if (!error)
            error = WriteAll(file_.file(), reinterpret_cast<const char*>(destination.data()),
                             destination.size() * sizeof(wchar_t));
        if (!error)
            error = Rewind(from);
        if (!error)
            error = Stream(from, file_.file(), Step::KeepOld, file_.path());
        if (!error)
            error = LastErrorUnless(FlushFileBuffers(file_.file()));
        if (!error)
            error = SetState(file_.file(), kComplete);
        if (error)
            return error;
        // From here on only Done removes it: the destination is about to change.
        dataOffset_ = DataOffset(destination.size());
        path_ = file_.path();
        file_.Keep();
        return 0;
    }

    // Writes the kept bytes back into to, from its start, and cuts it there.
    DWORD PutBack(HANDLE to, const std::wstring& toPath) {
        return PutBackFrom(file_.file(), dataOffset_, to, toPath);
    }

    // The copy went through, or its old bytes are back: they are needed no longer.
    void Done() {
        SetState(file_.file(), kDone);
        file_.Close();
        DeleteFileW(path_.c_str());
        path_.clear();
    }

    // The old bytes could not be put back: the file stays, and its path is where they are.
    const std::wstring& path() const { return path_; }

    struct Header {
        char magic[8];
        std::uint32_t state;
        std::uint32_t pathChars;
    };
    static constexpr char kKeepMagic[] = "ZRVKEEP1";
    enum State : std::uint32_t { kWriting = 0, kComplete = 1, kDone = 2 };

    static LONGLONG DataOffset(std::size_t pathChars) {
        return static_cast<LONGLONG>(sizeof(Header) + pathChars * sizeof(wchar_t));
    }

    // Streams from's bytes after offset into to, from to's start, cuts to there and flushes it.
    static DWORD PutBackFrom(HANDLE from, LONGLONG offset, HANDLE to, const std::wstring& toPath) {
        LARGE_INTEGER at{};
        at.QuadPart = offset;
        DWORD error = LastErrorUnless(SetFilePointerEx(from, at, nullptr, FILE_BEGIN));
        if (!error)
            error = Rewind(to);
        if (!error)
            error = Stream(from, to, Step::PutBack, toPath);
        if (!error)
            error = LastErrorUnless(SetEndOfFile(to));
        if (!error)
            error = LastErrorUnless(FlushFileBuffers(to));
        return error;
    }

  private:
    static DWORD SetState(HANDLE file, State state) {
        LARGE_INTEGER at{};
        at.QuadPart = offsetof(Header, state);
        DWORD error = LastErrorUnless(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
        if (!error)
            error = WriteAll(file, reinterpret_cast<const char*>(&state), sizeof(state));
        if (!error)
            error = LastErrorUnless(FlushFileBuffers(file));
        return error;
    }

    TempFile file_;
    std::wstring path_; // set once complete
    LONGLONG dataOffset_ = 0;
};

// Opens an existing file (or, with OPEN_ALWAYS, a new one) to write into it by name, sharing
// nothing: a program that holds it open keeps it from being written into (a reader would see it
// half written), and none can open it meanwhile. A file with other names (hard links) is
// refused with ERROR_NOT_SUPPORTED: a write into it would reach every one of them.
DWORD OpenToWriteInto(const std::wstring& path, DWORD access, DWORD creation, ScopedFile& out) {
    out.reset(CreateFileW(path.c_str(), access, 0, nullptr, creation, 0, nullptr));
    if (!out)
        return GetLastError();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(out.get(), &info))
        return GetLastError();
    if (info.nNumberOfLinks > 1) {
        out.reset();
        return ERROR_NOT_SUPPORTED;
    }
    return 0;
}

// Writes from's bytes into the destination itself, for a user who may write the file but not
// create or rename files beside it. The old bytes are kept on disk in keepFolder first, and
// written back from there if the copy fails part way; should that fail too, they stay there
// for RecoverInterrupted.
Result WriteInPlace(HANDLE from, const std::wstring& destination, const std::wstring& keepFolder) {
    ScopedFile out;
    DWORD error = RetryWhileHeld(destination, [&]() -> DWORD {
        if (const DWORD injected = Injected(Step::OpenInPlace, destination))
            return injected;
        return OpenToWriteInto(destination, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, out);
    });
    if (error)
        return {error};

    KeptBytes kept;
    error = kept.Keep(keepFolder, destination, out.get());
    if (error)
        return {error};

    error = Rewind(from);
    if (!error)
        error = Rewind(out.get());
    if (!error)
        error = Stream(from, out.get(), Step::WriteInPlace, destination);
    if (!error)
        error = LastErrorUnless(SetEndOfFile(out.get()));
    if (!error)
        error = LastErrorUnless(FlushFileBuffers(out.get()));
    if (!error) {
        kept.Done();
        return {};
    }
    if (kept.PutBack(out.get(), destination) == 0) {
        kept.Done();
        return {error};
    }
    return {error, false, kept.path()};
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
    DWORD error = 0;
    ScopedFile kept = OpenForReading(path, error);
    if (!kept)
        return UnrecoveredFile{path, {}, error};
    KeptBytes::Header header{};
    DWORD got = 0;
    if (!ReadFile(kept.get(), &header, sizeof(header), &got, nullptr) || got != sizeof(header) ||
        std::char_traits<char>::compare(header.magic, KeptBytes::kKeepMagic, sizeof(header.magic)) != 0 ||
        header.pathChars == 0 || header.pathChars > 32767)
        return std::nullopt; // not one of ours after all: left alone
    std::wstring destination(header.pathChars, L'\0');
    const DWORD pathBytes = header.pathChars * sizeof(wchar_t);
    if (!ReadFile(kept.get(), destination.data(), pathBytes, &got, nullptr) || got != pathBytes)
        return std::nullopt;
    if (header.state != KeptBytes::kComplete) {
        kept.reset();
        DeleteFileW(path.c_str());
        return std::nullopt;
    }
    if (std::none_of(keptFor.begin(), keptFor.end(),
                     [&](const std::wstring& named) { return SamePath(named, destination); }))
        return std::nullopt;
    if (const DWORD refused = wine_as_root::ReadOnlyRefusal(destination))
        return UnrecoveredFile{path, destination, refused};
    ScopedFile out;
    error = RetryWhileHeld(destination,
                           [&] { return OpenToWriteInto(destination, GENERIC_WRITE, OPEN_ALWAYS, out); });
    if (!error)
        error = KeptBytes::PutBackFrom(kept.get(), KeptBytes::DataOffset(destination.size()), out.get(),
                                       destination);
    if (error)
        return UnrecoveredFile{path, destination, error};
    kept.reset();
    out.reset();
    DeleteFileW(path.c_str());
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
