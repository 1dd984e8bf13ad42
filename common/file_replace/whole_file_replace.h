#pragma once

#include "common/file_replace/temporary_names.h"

#include <windows.h>

#include <string>

// A complete, flushed copy taking its destination's place whole, keeping the destination's own
// security, attributes and streams: in one rename where it can be, so that the destination's
// name holds its old content or the whole copy at every moment, a power cut included.
namespace file_replace {

class RenameCommit;

// How a copy into a destination ended.
struct Result {
    DWORD error = 0; // 0 when the destination now holds the source's bytes
    // False when the failed copy could not leave the destination as it was: it was moved aside
    // and could not be moved back, or a write into it could not put its old bytes back.
    bool destinationWhole = true;
    // Then, where the destination's old content is now, when it is anywhere: the file moved
    // aside, or the engine's own copy of the old bytes. RecoverInterrupted puts it back.
    std::wstring aside = {};
    // Not 0 when error left the copy a step to undo before another way could be tried, and the
    // undo failed: why. The destination is as it was all the same.
    DWORD undoError = 0;
    bool ok() const { return error == 0; }
};

// What a trial replace in a folder showed: error is 0 when files can be created and replaced
// there as a copy does it (otherwise why not); noHardLinks, that the volume makes no hard links,
// so that a copy over a file with something of its own replaces that file itself and is not
// whole at every moment: a power cut between its two renames leaves the destination missing
// until the next run puts it back. Proven with two temporary files of the engine's own, one
// (hidden: something of its own) replaced by the other; neither is left, unless the folder lets
// the user create files but not delete them: leftBehind then names the file that stays, and
// leftError says why.
struct ReplaceProof {
    DWORD error = 0;
    bool noHardLinks = false;
    std::wstring leftBehind = {};
    DWORD leftError = 0;
};
ReplaceProof ProveReplace(const std::wstring& folder);

// What the engine's other rooms build on.

// Which way a replace went, or would have to go.
enum class Way {
    OneRename,   // the copy took the destination's name in one rename: whole at every moment
    NoHardLinks, // the volume makes no hard links: the destination itself replaced
    InUse,       // the rename over it met access denied, as over a file another program holds
                 // open: the destination itself replaced, which tells a holder from a refusal
    Failed,      // failed for a reason no other way gets round: the failure is the copy's
};

// How a replace ended, for the caller that chooses what to do next.
struct Replaced {
    Result result;
    Way way = Way::OneRename;
    // Opening the destination for deletion was refused with ERROR_ACCESS_DENIED, taken for the
    // user's want of the right to rename it (a holder makes that open a sharing violation): the
    // only case in which a caller may write the copy into the destination instead. A file whose
    // deletion waits for its holder to let go answers so too (Windows before 10 1903); the write
    // into it is then refused in turn, and the copy fails with that reason.
    bool renameRefused = false;
};

// The complete, flushed copy, still open through the handle that made it, takes the
// destination's place: over it, keeping its rights and attributes, when the destination was
// there when the copy was made (attributes are its attributes then, read once by the caller), or
// as a new file when it was not (INVALID_FILE_ATTRIBUTES; not over one that appeared meanwhile:
// that one was nobody's to replace). On success the copy is the destination's from then on; on
// failure it is still the copy's to remove, and the destination is as it was unless the result
// says otherwise. The rename that puts the copy in place is on disk when this returns, or, given a
// commit, once that commit is made (the one rename's way and a new file's; the other ways flush at
// once).
Replaced ReplaceWhole(TempFile& copy, const std::wstring& destination, DWORD attributes,
                      RenameCommit* commit = nullptr);

} // namespace file_replace
