#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// The clear-up after a copy that was ended half way (the program killed, the power cut): what
// the copy left is put back or removed, and a file whose content may be the only copy of it is
// removed only once that content is known to be held elsewhere.
namespace file_replace {

// Asked before a file of the engine's that holds a replaced file's old content is removed
// (moved aside, its copy in place), with that file and the destination it was moved from,
// since its content may be the only copy: true once that content is held elsewhere or has just
// been kept. A file it says no to stays.
using ContentHeldElsewhere = std::function<bool(const std::wstring& file, const std::wstring& destination)>;

// A file that RecoverInterrupted left, since its content is held nowhere else: error says why
// it could not be put back, or is 0 when ContentHeldElsewhere said no. Or (temporary) a
// temporary file of ours that holds nothing of anyone's and could not be removed (error: why; in
// a folder where users may create files but not delete them, every one).
struct UnrecoveredFile {
    std::wstring file;
    std::wstring destination;
    DWORD error = 0;
    bool temporary = false;
};

// Clears up after a copy into the folder that was ended half way (the program killed, the
// power cut): a file moved aside whose copy never took its place goes back; one whose copy
// did is removed when it holds what the destination holds, or else when heldElsewhere says so;
// old bytes kept for a copy into one of keptFor put back; temporary files removed. Only the
// names given as replaceable are looked for moved aside; nothing else is touched. Returns
// what stays, the temporary files that could not be removed among it.
std::vector<UnrecoveredFile> RecoverInterrupted(const std::wstring& folder,
                                                const std::vector<std::wstring>& replaceable,
                                                const ContentHeldElsewhere& heldElsewhere = nullptr,
                                                const std::vector<std::wstring>& keptFor = {});

// The names in the folder that RecoverInterrupted would put back or remove. Links are never
// the engine's, whatever their names, and are left alone.
std::vector<std::wstring> Leftovers(const std::wstring& folder, const std::vector<std::wstring>& replaceable);

} // namespace file_replace
