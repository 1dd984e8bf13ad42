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

// The file open as file takes the name to, over a file of that name. With POSIX semantics
// (Windows 10 1809 and later, on NTFS) the rename succeeds even while another program holds
// the replaced file open sharing its deletion, and that program goes on reading the old file.
// Where the system or the volume does not take that class (older Windows, FAT; Wine 8 answers
// ERROR_INVALID_PARAMETER), MoveFileExW, which fails with ERROR_ACCESS_DENIED over a file that
// anyone holds open, whatever they share.
DWORD RenameOver(HANDLE file, const std::wstring& from, const std::wstring& to) {
    // FILE_RENAME_INFO as FileRenameInfoEx reads it, with its flags: the headers declare these
    // only for a newer Windows than the program asks for, which it still runs on.
    struct RenameInfoEx {
        DWORD flags;
        HANDLE rootDirectory;
        DWORD fileNameLength;
        WCHAR fileName[1];
    };
    constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    constexpr DWORD kReplaceIfExists = 0x1;
    constexpr DWORD kPosixSemantics = 0x2;
    std::vector<BYTE> buffer(sizeof(RenameInfoEx) + to.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<RenameInfoEx*>(buffer.data());
    info->flags = kReplaceIfExists | kPosixSemantics;
    info->rootDirectory = nullptr;
    info->fileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
    std::char_traits<wchar_t>::copy(info->fileName, to.c_str(), to.size() + 1);
    if (SetFileInformationByHandle(file, kFileRenameInfoEx, info, static_cast<DWORD>(buffer.size())))
        return 0;
    return LastErrorUnless(
        MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

// Opens a file of ours to rename it and then flush it in its new place: the handle follows the
// file through the rename, and sharing everything it keeps no one else out.
ScopedFile OpenToMove(const std::wstring& path) {
    return ScopedFile(CreateFileW(path.c_str(), DELETE | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
}

// Microsoft documents MOVEFILE_WRITE_THROUGH's wait only for a move made as a copy and a
// delete, so a rename is made durable by a flush of the file in its new place: on NTFS that
// commits the journal, and with it the rename.
DWORD MoveAndFlush(const std::wstring& from, const std::wstring& to) {
    const ScopedFile file = OpenToMove(from);
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
        return GetLastError();
    if (file)
        FlushFileBuffers(file.get());
    return 0;
}

DWORD MoveInto(const std::wstring& temp, const std::wstring& destination) {
    // Not over a file that appeared meanwhile: that one was nobody's to replace.
    return RetryWhileHeld(destination, [&]() -> DWORD {
        if (const DWORD error = Injected(Step::Replace, destination))
            return error;
        return MoveAndFlush(temp, destination);
    });
}

// Wine's ReplaceFileW moves the replacement into place without taking over the replaced
// file's attributes (Windows merges them), so they are set again where they differ; on
// Windows this changes nothing. Wine keeps no file security of its own, so there is none to
// lose.
void KeepAttributes(const std::wstring& file, DWORD attributes) {
    if (attributes != INVALID_FILE_ATTRIBUTES && AttributesOf(file) != attributes)
        SetFileAttributesW(file.c_str(), attributes);
}

// Answers of CreateHardLinkW that mean the volume makes no hard links at all: FAT and exFAT
// answer ERROR_INVALID_FUNCTION, a share whose server makes none ERROR_NOT_SUPPORTED. Any
// other answer (no right to the file, too many names, a sharing violation) is a link that could
// not be made where links exist: it fails the copy rather than pass for a volume without them.
bool VolumeMakesNoHardLinks(DWORD error) {
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED;
}

// Which way a replace went, or would have to go.
enum class Way {
    OneRename,   // the copy took the destination's name in one rename: whole at every moment
    NoHardLinks, // the volume makes no hard links: the destination itself replaced
    InUse,       // another program holds the destination open: the destination itself replaced
};

// How a replace ended, for the caller that chooses what to do next.
struct Replaced {
    Result result;
    Way way = Way::OneRename;
    // The user may not rename the destination (opening it for deletion was refused): the only
    // case in which a caller may write the copy into the destination instead.
    bool renameRefused = false;
};

// The temporary file takes the destination's place in one rename over it, so that at every
// moment, a power cut included, the destination's name holds its old content or the whole
// copy. ReplaceFileW alone cannot promise that: it renames the old file away first and the
// copy in second, two steps on disk. It still does what only it does, keeping the
// destination's security, attributes and streams: onto a second name of the destination (a
// hard link of ours), which the copy then takes, before that name takes the destination's
// place. A failure at any step leaves the destination as it was, and nothing of ours beside it.
Replaced ReplaceInOneStep(const std::wstring& temp, const std::wstring& destination, DWORD attributes) {
    TempFile link;
    if (const DWORD error = link.Link(destination))
        return {{error}, VolumeMakesNoHardLinks(error) ? Way::NoHardLinks : Way::OneRename};
    // The name the link moves to while the copy takes its own: without one, Wine's ReplaceFileW
    // moves it to a name of its own choosing (rfXXXX.tmp) and leaves that behind when it fails.
    TempFile spare;
    DWORD error = spare.Reserve(FolderOf(destination));
    if (!error)
        error = RetryWhileHeld(destination, [&]() -> DWORD {
            if (const DWORD injected = Injected(Step::ReplaceLink, link.path()))
                return injected;
            return LastErrorUnless(
                ReplaceFileW(link.path().c_str(), temp.c_str(), spare.path().c_str(), 0, nullptr, nullptr));
        });
    if (error)
        return {{error}};
    // The old file keeps the destination's name until the rename over it: the spare name can go.
    spare.Remove();
    KeepAttributes(link.path(), attributes);
    FlushNamedStreams(link.path());
    ScopedFile copy = OpenToMove(link.path());
    error = RetryWhileHeld(destination, [&]() -> DWORD {
        if (const DWORD injected = Injected(Step::LastRename, destination))
            return injected;
        return RenameOver(copy.get(), link.path(), destination);
    });
    if (error == ERROR_ACCESS_DENIED) {
        // The user may rename the destination (it was opened for deletion), so another program
        // holds it open, sharing its deletion: a scanner, an indexer, an editor. The copy goes
        // back under its own name, for a replace of the destination itself, which leaves the
        // holder reading the old file; without the move back that replace has nothing to move.
        copy.reset();
        if (const DWORD back = MoveFileExW(link.path().c_str(), temp.c_str(), 0) ? 0 : GetLastError())
            return {{back}};
        return {{error}, Way::InUse};
    }
    if (error)
        return {{error}};
    link.Keep();
    if (copy)
        FlushFileBuffers(copy.get());
    return {};
}

// 0 when no other program holds the destination in a way that keeps it from being replaced (open
// without sharing its deletion), and the user may replace it; otherwise why not.
DWORD FreeToReplace(const std::wstring& destination) {
    const ScopedFile file(CreateFileW(destination.c_str(), DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    return file ? 0 : GetLastError();
}

// A file moved aside whose copy took its place goes, under a temporary name first: a program
// that still holds it open keeps the name of a file whose deletion waits (under Wine, and on
// Windows before 10 1903) until it lets go, and a name of the aside kind would stand in the
// way of the next replace until then.
void RemoveAside(const std::wstring& asidePath) {
    TempFile retired;
    if (retired.Reserve(FolderOf(asidePath)) == 0 &&
        MoveFileExW(asidePath.c_str(), retired.path().c_str(), 0))
        return; // removed by retired
    retired.Keep();
    DeleteFileW(asidePath.c_str());
}

// ReplaceFileW on the destination itself, with the old file moved aside under a name of its
// own first, so that a replace failing or ended half way can always be undone. Between its two
// renames the destination's name is missing: the next run puts the old file back
// (RecoverInterrupted). For a volume without hard links, and for a destination that another
// program holds open sharing its deletion, which keeps reading the old file.
Result ReplaceDestinationItself(const std::wstring& temp, const std::wstring& destination, DWORD attributes) {
    const std::wstring asidePath = TemporaryNames::AsideOf(destination);
    // A file under that name holds what a killed run moved aside: the replace would overwrite
    // it. RecoverInterrupted deals with it first.
    if (Exists(asidePath))
        return {ERROR_ALREADY_EXISTS};
    TempFile aside(asidePath);
    const DWORD error = RetryWhileHeld(destination, [&]() -> DWORD {
        if (const DWORD injected = Injected(Step::MoveReplacement, destination))
            return MoveFileExW(destination.c_str(), asidePath.c_str(), 0) ? injected : GetLastError();
        return LastErrorUnless(
            ReplaceFileW(destination.c_str(), temp.c_str(), asidePath.c_str(), 0, nullptr, nullptr));
    });
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
        // The old file went to the aside name and the copy could not take its place: it goes
        // back. Should even that fail, the destination is missing, the aside file is all there
        // is of it, and it stays for RecoverInterrupted to put back.
        const DWORD back = RetryWhileHeld(destination, [&]() -> DWORD {
            if (const DWORD injected = Injected(Step::MoveBack, destination))
                return injected;
            return MoveAndFlush(asidePath, destination);
        });
        if (back == 0)
            return {error};
        aside.Keep();
        return {error, false, asidePath};
    }
    if (error)
        return {error};
    aside.Keep();
    RemoveAside(asidePath);
    KeepAttributes(destination, attributes);
    // ReplaceFileW does not promise that its renames are on disk when it returns (Microsoft
    // documents REPLACEFILE_WRITE_THROUGH as not supported).
    FlushToDisk(destination);
    FlushNamedStreams(destination);
    return {};
}

// The temporary file takes the destination's place, keeping its security, attributes and
// streams: in one rename where the volume makes hard links and no other program holds the
// destination open; otherwise by a replace of the destination itself (see above).
Replaced ReplaceKeepingRights(const std::wstring& temp, const std::wstring& destination) {
    const DWORD attributes = AttributesOf(destination);
    // Waited for before anything is named: a second name of a file that another program holds
    // without sharing its deletion could not be removed again until it lets go. Refused here,
    // the user may not rename the destination.
    if (const DWORD held = RetryWhileHeld(destination, [&]() -> DWORD {
            if (const DWORD injected = Injected(Step::Replace, destination))
                return injected;
            return FreeToReplace(destination);
        })) {
        Replaced refused{{held}};
        refused.renameRefused = held == ERROR_ACCESS_DENIED;
        return refused;
    }
    Replaced oneStep = ReplaceInOneStep(temp, destination, attributes);
    if (oneStep.way == Way::OneRename)
        return oneStep;
    return {ReplaceDestinationItself(temp, destination, attributes), oneStep.way};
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

// The complete, flushed temporary file takes the destination's place: over it (keeping its
// rights), or as a new file. The temporary file is the destination's from then on.
Replaced PutInPlace(TempFile& temp, const std::wstring& destination, bool replacing) {
    Replaced placed = replacing ? ReplaceKeepingRights(temp.path(), destination)
                                : Replaced{{MoveInto(temp.path(), destination)}};
    if (placed.result.ok())
        temp.Keep();
    return placed;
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
    Replaced placed = PutInPlace(prepared.temp, copy.destination, prepared.replacing);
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
    return PutInPlace(temp, destination, replacing).result;
}

ReplaceProof ProveReplace(const std::wstring& folder) {
    TempFile replaced;
    TempFile replacement;
    DWORD error = replaced.Create(folder);
    if (!error)
        error = WriteAll(replaced.file(), "old", 3);
    if (!error)
        error = replacement.Create(folder);
    if (error)
        return {error};
    replaced.Close();
    replacement.Close();
    const Replaced placed = ReplaceKeepingRights(replacement.path(), replaced.path());
    if (placed.result.ok())
        replacement.Keep();
    return {placed.result.error, placed.result.ok() && placed.way == Way::NoHardLinks};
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
