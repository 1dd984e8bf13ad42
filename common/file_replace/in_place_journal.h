#pragma once

#include "common/file_replace/whole_file_replace.h"
#include "common/scoped_win.h"

#include <windows.h>

#include <string>

// A copy written into its destination itself, for a user who may write the file but not
// create or rename files beside it: the destination's old bytes are first kept on disk, in a
// journal file of the engine's own in a keep folder, and written back from there if the copy
// fails part way, by the copy itself or, after a kill, by the next run.
namespace file_replace {

// What the engine's other rooms build on: the journal has no caller outside the engine.

// Writes from's bytes, from its start, into the destination itself, keeping its old bytes in
// keepFolder first; should the copy fail part way and even the write back fail, they stay
// there (the result says where) for RecoverInterrupted.
Result WriteInPlace(HANDLE from, const std::wstring& destination, const std::wstring& keepFolder);

// A journal file that a copy written in place left behind, as a later run reads it: the
// destination it names, whether its old bytes were kept whole, and the way to put them back.
class KeptBytesReader {
  public:
    // Opens the file at path and reads its header; 0, or why the file could not be opened.
    DWORD Open(const std::wstring& path);

    // False when the file only looks like one of ours: it is left alone.
    bool ours() const { return ours_; }
    // True once the old bytes were kept whole: from then on the destination may have been
    // written into. Until then it was not touched.
    bool complete() const { return complete_; }
    const std::wstring& destination() const { return destination_; }

    // Writes the kept bytes back into the destination, from its start, and cuts and flushes it
    // there; 0 or why not.
    DWORD PutBack();
    // Closes the journal file and removes it: its bytes are back, or were never needed.
    void Remove();

  private:
    std::wstring path_;
    ScopedFile file_;
    std::wstring destination_;
    bool ours_ = false;
    bool complete_ = false;
};

} // namespace file_replace
