#pragma once

#include "common/file_replace/file_io.h"
#include "common/file_replace/in_place_journal.h"
#include "common/file_replace/temporary_names.h"
#include "common/file_replace/whole_file_replace.h"
#include "common/scoped_win.h"

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Replacing a file with a whole copy of another, as a careful Windows program does it, with
// no knowledge of what the files are for. The copy goes to a temporary file beside the
// destination, is flushed to disk, and then takes the destination's place in one step,
// keeping the destination's own security and attributes. Where the user may write the
// destination but not create or rename files beside it, the bytes are written into the
// destination itself, and put back if that fails part way. A file that another program holds
// for a moment is waited for.
namespace file_replace {

// Replaces destination (or creates it) with an exact copy of source. On failure the
// destination is as it was, unless the result says otherwise, and no temporary file is left.
// A read-only destination fails at once with ERROR_ACCESS_DENIED. keepFolder is where a copy
// written into the destination itself keeps the old bytes meanwhile (a folder where files can
// be created); without one, no copy is written in place.
Result CopyWhole(const std::wstring& source, const std::wstring& destination,
                 const std::wstring& keepFolder = {});

// One copy of several made at once: the destination ends with the source's bytes.
struct Copy {
    std::wstring source;
    std::wstring destination;
};

// How several copies ended: result is that of copy failed when one failed; made says how many
// took their places, in the order given (all of them when result is ok).
struct CopiesResult {
    std::size_t made = 0;
    std::size_t failed = 0;
    Result result = {};
    bool ok() const { return result.ok(); }
};

// Makes each copy as CopyWhole does, all or none ready: every temporary copy is written and
// flushed, one after another on the calling thread, and only once all of them are complete does
// each take its destination's place, one by one in the order given. So every source is read as
// it was before any copy of the call took a place: to copy what an earlier copy puts in place,
// name that copy's own source. When a copy cannot be made ready, none is made and no temporary
// file is left. A copy written in place (see CopyWhole) is written at its turn, from its source
// as it was then: a source that an earlier copy replaces is refused (ERROR_INVALID_PARAMETER).
// When a copy fails at its turn, the copies before it stay made.
CopiesResult CopyAll(const std::vector<Copy>& copies, const std::wstring& keepFolder = {});

// Replaces destination (or creates it) with the bytes given, whole or not at all, as CopyWhole
// does with a source file's.
Result WriteWhole(const std::string& bytes, const std::wstring& destination);

// Asked before a file of the engine's that holds a replaced file's old content is removed
// (moved aside, its copy in place), with that file and the destination it was moved from,
// since its content may be the only copy: true once that content is held elsewhere or has just
// been kept. A file it says no to stays.
using ContentHeldElsewhere = std::function<bool(const std::wstring& file, const std::wstring& destination)>;

// A file that RecoverInterrupted left, since its content is held nowhere else: error says why
// it could not be put back, or is 0 when ContentHeldElsewhere said no.
struct UnrecoveredFile {
    std::wstring file;
    std::wstring destination;
    DWORD error = 0;
};

// Clears up after a copy into the folder that was ended half way (the program killed, the
// power cut): a file moved aside whose copy never took its place goes back; one whose copy
// did is removed when it holds what the destination holds, or else when heldElsewhere says so;
// old bytes kept for a copy into one of keptFor put back; temporary files removed. Only the
// names given as replaceable are looked for moved aside; nothing else is touched. Returns
// what stays.
std::vector<UnrecoveredFile> RecoverInterrupted(const std::wstring& folder,
                                                const std::vector<std::wstring>& replaceable,
                                                const ContentHeldElsewhere& heldElsewhere = nullptr,
                                                const std::vector<std::wstring>& keptFor = {});

// The names in the folder that RecoverInterrupted would put back or remove. Links are never
// the engine's, whatever their names, and are left alone.
std::vector<std::wstring> Leftovers(const std::wstring& folder, const std::vector<std::wstring>& replaceable);

} // namespace file_replace
