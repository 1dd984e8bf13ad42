#pragma once

#include "common/file_replace/copy_batch.h"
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
