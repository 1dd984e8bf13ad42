#pragma once

#include "common/file_replace/whole_file_replace.h"
#include "common/scoped_win.h"

#include <cstddef>
#include <string>
#include <vector>

// Copies made whole, one or several together: every copy is written beside its destination and
// flushed before any destination changes, and then each takes its place in the order given.
namespace file_replace {

// Replaces destination (or creates it) with an exact copy of source. On failure the
// destination is as it was, unless the result says otherwise, and no temporary file is left.
// A read-only destination fails at once with ERROR_ACCESS_DENIED. keepFolder is where a copy
// written into the destination itself keeps the old bytes meanwhile (a folder where files can
// be created); without one, no copy is written in place.
Result CopyWhole(const std::wstring& source, const std::wstring& destination,
                 const std::wstring& keepFolder = {});

// One copy of several made together: the destination ends with the source's bytes. A caller
// that holds the source open already (OpenForReading) may hand it over: it is read from its
// start, and closed once the copies are made ready (or could not be), before any destination
// changes, so that a copy may replace a file that an earlier copy of the call reads through it.
// Copies that CopyAll refuses before anything is done leave it open. Several copies of one
// source may name the same handle.
struct Copy {
    std::wstring source;
    std::wstring destination;
    ScopedFile* sourceOpen = nullptr;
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
// each take its destination's place, one by one in the order given; the renames are then made
// durable together (RenameCommit), before this returns. So every source is read as
// it was before any copy of the call took a place: to copy what an earlier copy puts in place,
// name that copy's own source. When a copy cannot be made ready, none is made and no temporary
// file is left. A copy whose source an earlier copy of the call replaces is refused before
// anything is done (ERROR_INVALID_PARAMETER, failed naming it), whichever way it would go: a copy
// written in place (see CopyWhole) reads its source at its turn, after that replace, where any
// other reads it before, so what it would copy would depend on the way. When a copy fails at its
// turn, the copies before it stay made. A source named by several copies is opened once.
CopiesResult CopyAll(const std::vector<Copy>& copies, const std::wstring& keepFolder = {});

// Replaces destination (or creates it) with the bytes given, whole or not at all, as CopyWhole
// does with a source file's.
Result WriteWhole(const std::string& bytes, const std::wstring& destination);

} // namespace file_replace
