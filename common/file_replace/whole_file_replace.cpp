#include "common/file_replace/whole_file_replace.h"

#include "common/file_facts.h"
#include "common/file_replace/rename_commit.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace file_replace {

using file_facts::AttributesOf;
using file_facts::Exists;
using file_facts::FolderOf;

namespace {

// The last step of a replace in one rename: rename, which puts the copy over the destination,
// made with brief holds waited out. ERROR_ACCESS_DENIED is what a plain rename over a file that
// another program holds open answers, and what a refusal by rights answers too: the user may
// rename the destination (it was opened for deletion before), so a holder that shares its
// deletion is the likely one, and the way that replaces the file itself tells them apart.
DWORD RenameOverDestination(const std::wstring& destination, const std::function<DWORD()>& rename) {
    return RetryStep(Step::LastRename, destination, rename);
}

// The file renamed to path made durable: at once, or by the commit of the copies it is one of.
void FlushRenamed(RenameToFlush& renamed, const std::wstring& path, RenameCommit* commit) {
    if (commit)
        commit->Add(std::move(renamed), path);
    else
        renamed.Flush(path);
}

// The file renamed through the creating handle of copy, now named path, made durable through
// that handle: the handle is no temporary file's any more.
void FlushRenamed(TempFile& copy, const std::wstring& path, RenameCommit* commit) {
    RenameToFlush renamed;
    renamed.Adopt(copy.Keep());
    FlushRenamed(renamed, path, commit);
}

// The copy becomes a destination that was not there when it was made; not over a file that
// appeared meanwhile: that one was nobody's to replace. Renamed through the handle that made it,
// which may rename and write it whatever its access list says now.
DWORD MoveInto(TempFile& copy, const std::wstring& destination, RenameCommit* commit) {
    const DWORD error = RetryStep(Step::RenameNewFile, destination,
                                  [&] { return RenameOpenFile(copy.file(), destination, false); });
    if (!error)
        FlushRenamed(copy, destination, commit);
    return error;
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

// The temporary file takes the place of a destination with something of its own in four
// steps through a second name: a hard link of ours to the destination; ReplaceFileW puts the
// copy onto that name, keeping the destination's security, attributes and streams, which only it
// does; the copy is flushed there; and it takes the destination's name in one rename over it.
// So at every moment, a power cut included, the destination's name holds its old content or
// the whole copy, which ReplaceFileW on the destination itself cannot promise: it renames the
// old file away first and the copy in second, two steps on disk. A failure at any step leaves the
// destination as it was, and nothing of ours beside it.
Replaced ReplaceThroughSecondName(TempFile& tempFile, const std::wstring& destination, DWORD attributes,
                                  RenameCommit* commit) {
    const std::wstring& temp = tempFile.path();
    TempFile link;
    if (const DWORD error = link.Link(destination))
        return {{error}, VolumeMakesNoHardLinks(error) ? Way::NoHardLinks : Way::Failed};
    // The name the link moves to while the copy takes its own: without one, Wine's ReplaceFileW
    // moves it to a name of its own choosing (rfXXXX.tmp) and leaves that behind when it fails.
    TempFile spare;
    DWORD error = spare.Reserve(FolderOf(destination));
    // ReplaceFileW opens the copy itself, with no word on what it shares.
    tempFile.Close();
    if (!error)
        error = RetryStep(Step::ReplaceLink, link.path(), [&] {
            return LastErrorUnless(
                ReplaceFileW(link.path().c_str(), temp.c_str(), spare.path().c_str(), 0, nullptr, nullptr));
        });
    if (error)
        return {{error}, Way::Failed};
    // The old file keeps the destination's name until the rename over it: the spare name can go,
    // through a handle opened for its deletion, as the engine's own files go. It names the
    // destination's own file, which this user could open for deletion (FreeToReplace).
    spare.OpenToRemove();
    spare.Remove();
    KeepAttributes(link.path(), attributes);
    FlushNamedStreams(link.path());
    RenameToFlush copy;
    if (const DWORD refused = copy.Open(link.path()))
        return {{refused}, Way::Failed};
    // ReplaceFileW may have written the copy again (encrypted or compressed like the file it
    // replaced) since its temporary file's flush.
    copy.Flush(link.path());
    error = RenameOverDestination(destination, [&] { return copy.Rename(link.path(), destination, true); });
    if (error == ERROR_ACCESS_DENIED) {
        // Most likely another program holds the destination open (a scanner, an indexer, an
        // editor): the user could open it for deletion just before. The copy goes back under its
        // own name, for a replace of the destination itself, which leaves a holder that shares
        // deletion reading the old file and fails with its own reason for a refusal; without the
        // move back that replace has nothing to move. Where even that fails, the rename's answer
        // is still the cause, and the move back says why the other way could not be tried.
        copy = RenameToFlush();
        const DWORD back = RetryStep(Step::CopyBack, temp, [&] { return MoveAndFlush(link.path(), temp); });
        if (back) {
            Result held{error};
            held.undoError = back;
            return {held, Way::Failed};
        }
        return {{error}, Way::InUse};
    }
    if (error)
        return {{error}, Way::Failed};
    link.Keep();
    FlushRenamed(copy, destination, commit);
    return {};
}

// What a file has that a new file in its folder may not get, and that ReplaceFileW carries over
// to its replacement: its attributes and creation time, its access list (as a self-relative
// security descriptor; empty when it could not be read), and what lives beside the access list.
struct OwnFacts {
    bool read = false;
    FILE_BASIC_INFO basic{};
    std::vector<BYTE> access;
    // An integrity label, resource attributes or a central access policy's scope of its own, or
    // what it has there could not be read.
    bool besideAccessList = true;
};

std::vector<BYTE> AccessListOf(HANDLE file) {
    DWORD ignored = 0;
    return SecurityOf(file, DACL_SECURITY_INFORMATION, ignored);
}

// True when the system list of a self-relative descriptor holds an entry the file was given
// itself: an inherited one its folder gives a copy made there too.
bool HasOwnSystemListEntry(const std::vector<BYTE>& descriptor) {
    if (descriptor.size() < sizeof(SECURITY_DESCRIPTOR_RELATIVE))
        return false;
    SECURITY_DESCRIPTOR_RELATIVE header{};
    std::char_traits<char>::copy(reinterpret_cast<char*>(&header),
                                 reinterpret_cast<const char*>(descriptor.data()), sizeof(header));
    if (!(header.Control & SE_SACL_PRESENT) || header.Sacl == 0 ||
        header.Sacl + sizeof(ACL) > descriptor.size())
        return false;
    ACL list{};
    std::char_traits<char>::copy(reinterpret_cast<char*>(&list),
                                 reinterpret_cast<const char*>(descriptor.data() + header.Sacl),
                                 sizeof(list));
    std::size_t at = header.Sacl + sizeof(ACL);
    for (WORD i = 0; i < list.AceCount && at + sizeof(ACE_HEADER) <= descriptor.size(); ++i) {
        ACE_HEADER entry{};
        std::char_traits<char>::copy(reinterpret_cast<char*>(&entry),
                                     reinterpret_cast<const char*>(descriptor.data() + at), sizeof(entry));
        if (!(entry.AceFlags & INHERITED_ACE))
            return true;
        if (entry.AceSize == 0)
            break;
        at += entry.AceSize;
    }
    return false;
}

// True when the file has, beside its access list, what a rename over it would drop and
// ReplaceFileW keeps: an explicit integrity label, resource attributes, a central access
// policy's scope (entries of its system list that READ_CONTROL reads). A system that does not
// know those parts refuses them (ERROR_INVALID_PARAMETER, ERROR_NOT_SUPPORTED): its files have
// none. Unread for any other reason, the file may have them.
bool SecurityBesideAccessList(HANDLE file) {
    DWORD error = 0;
    const std::vector<BYTE> descriptor = SecurityOf(
        file, LABEL_SECURITY_INFORMATION | ATTRIBUTE_SECURITY_INFORMATION | SCOPE_SECURITY_INFORMATION,
        error);
    if (error)
        return error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED;
    return HasOwnSystemListEntry(descriptor);
}

// An open file's attributes, creation time and access list, read through its handle (which reads
// its security).
OwnFacts FactsOf(HANDLE file) {
    OwnFacts own;
    own.read = GetFileInformationByHandleEx(file, FileBasicInfo, &own.basic, sizeof(own.basic)) != FALSE;
    own.access = AccessListOf(file);
    return own;
}

// True when the destination has nothing of its own that its copy would not get anyway, and the
// copy has nothing the destination lacks: plain attributes on both (a copy made in a folder
// marked for encryption or compression is made encrypted or compressed, where ReplaceFileW keeps
// the destination as it was), no named streams, the access list its folder gives a new file (the
// copy's), nothing beside that access list. Its creation time is given to the copy by hand.
// Beyond these, ReplaceFileW keeps only a short name and an object identifier, which the file
// system makes and nobody finds a configuration by.
bool NothingOfItsOwn(const OwnFacts& own, const OwnFacts& copy, const std::wstring& destination) {
    constexpr DWORD kPlain = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL;
    if (!own.read || (own.basic.FileAttributes & ~kPlain) != 0 || !copy.read ||
        (copy.basic.FileAttributes & ~kPlain) != 0 || own.access.empty() || own.access != copy.access ||
        own.besideAccessList)
        return false;
    bool streams = false;
    return ForEachNamedStream(destination, [&](const wchar_t*) { streams = true; }) && !streams;
}

// 0 when no other program holds the destination in a way that keeps it from being replaced (open
// without sharing its deletion), and the user may replace it; otherwise why not. What it has of
// its own is read through the same open, where the user may read its security.
DWORD FreeToReplace(const std::wstring& destination, OwnFacts& own) {
    auto open = [&](DWORD access) {
        return ScopedFile(
            CreateFileW(destination.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    };
    ScopedFile file = open(DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES);
    if (file) {
        own = FactsOf(file.get());
        own.besideAccessList = SecurityBesideAccessList(file.get());
        return 0;
    }
    if (GetLastError() == ERROR_ACCESS_DENIED)
        file = open(DELETE); // the security unread: ReplaceFileW carries it over
    return file ? 0 : GetLastError();
}

// The copy takes the place of a destination that has nothing of its own (NothingOfItsOwn) in one
// rename over it, with the destination's creation time: no second name, no ReplaceFileW. Its
// facts are read, and it is renamed and flushed, through the handle that made it (which may read
// its security, write it and rename it), so no second open can be refused. Way::InUse, the copy
// still under its own name, where the rename answers access denied, as it does over a file that
// another program holds open. Nothing is done (nullopt) where the destination has something of
// its own.
std::optional<Replaced> RenameOverPlain(TempFile& copy, const std::wstring& destination, const OwnFacts& own,
                                        RenameCommit* commit) {
    if (!copy.file() || !NothingOfItsOwn(own, FactsOf(copy.file()), destination))
        return std::nullopt;
    FILE_BASIC_INFO created{}; // zeros leave the other times and the attributes as they are
    created.CreationTime = own.basic.CreationTime;
    SetFileInformationByHandle(copy.file(), FileBasicInfo, &created, sizeof(created));
    const DWORD error =
        RenameOverDestination(destination, [&] { return RenameOpenFile(copy.file(), destination, true); });
    if (error == ERROR_ACCESS_DENIED)
        return Replaced{{error}, Way::InUse};
    if (error)
        return Replaced{{error}, Way::Failed};
    FlushRenamed(copy, destination, commit);
    return Replaced{};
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
Result ReplaceDestinationItself(TempFile& tempFile, const std::wstring& destination, DWORD attributes) {
    const std::wstring& temp = tempFile.path();
    const std::wstring asidePath = TemporaryNames::AsideOf(destination);
    // A file under that name holds what a killed run moved aside: the replace would overwrite
    // it. RecoverInterrupted deals with it first.
    if (Exists(asidePath))
        return {ERROR_ALREADY_EXISTS};
    TempFile aside(asidePath);
    tempFile.Close(); // ReplaceFileW opens the copy itself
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
        const DWORD back =
            RetryStep(Step::MoveBack, destination, [&] { return MoveAndFlush(asidePath, destination); });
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
// streams: in one rename where no other program holds the destination open, simply for a
// destination with nothing of its own, through a second name for one with something to keep
// where the volume makes hard links; otherwise by a replace of the destination itself (see above).
Replaced ReplaceKeepingRights(TempFile& copy, const std::wstring& destination, DWORD attributes,
                              RenameCommit* commit) {
    // Waited for before anything is named: a second name of a file that another program holds
    // without sharing its deletion could not be removed again until it lets go. Access denied
    // here is taken for the user's want of the right to rename it (Replaced::renameRefused).
    OwnFacts own;
    if (const DWORD held =
            RetryStep(Step::FreeToReplace, destination, [&] { return FreeToReplace(destination, own); })) {
        Replaced refused{{held}, Way::Failed};
        refused.renameRefused = held == ERROR_ACCESS_DENIED;
        return refused;
    }
    std::optional<Replaced> oneRename = RenameOverPlain(copy, destination, own, commit);
    if (!oneRename)
        oneRename = ReplaceThroughSecondName(copy, destination, attributes, commit);
    if (oneRename->way != Way::NoHardLinks && oneRename->way != Way::InUse)
        return *oneRename;
    return {ReplaceDestinationItself(copy, destination, attributes), oneRename->way};
}

} // namespace

Replaced ReplaceWhole(TempFile& copy, const std::wstring& destination, DWORD attributes,
                      RenameCommit* commit) {
    Replaced placed = attributes != INVALID_FILE_ATTRIBUTES
                          ? ReplaceKeepingRights(copy, destination, attributes, commit)
                          : Replaced{{MoveInto(copy, destination, commit)}};
    if (placed.result.ok())
        copy.Keep();
    return placed;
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
    // Hidden, the replaced file has an attribute of its own to keep, as many a destination has
    // something: the proof takes the way that keeps it, which needs a hard link.
    SetFileAttributesW(replaced.path().c_str(), FILE_ATTRIBUTE_HIDDEN);
    // The replace first opens the replaced file for its deletion: asked while its creating handle
    // is still open, which removes it where that is refused (a folder where users may create
    // files but not delete them). A rename over it needs the handle let go.
    OwnFacts ignored;
    error = RetryStep(Step::FreeToReplace, replaced.path(),
                      [&] { return FreeToReplace(replaced.path(), ignored); });
    Replaced placed{{error}, Way::Failed};
    if (!error) {
        replaced.Close();
        placed = ReplaceWhole(replacement, replaced.path(), AttributesOf(replaced.path()));
    }
    ReplaceProof proof{placed.result.error, placed.result.ok() && placed.way == Way::NoHardLinks};
    // The trial changes nothing: its files go now, and one that cannot is told.
    for (TempFile* made : {&replaced, &replacement}) {
        const std::wstring path = made->path();
        if (const DWORD stays = made->Remove()) {
            proof.leftBehind = path;
            proof.leftError = stays;
        }
    }
    return proof;
}

} // namespace file_replace
