#pragma once

#include "common/file_replace/file_io.h"

#include <windows.h>

#include <string>
#include <vector>

// The renames of several copies made durable together, with as few flushes as the file system's
// log allows. NTFS writes the changes of names to its log in order, and a flush of a file commits
// the log up to it: the flush of the file renamed last on a volume commits every rename made on
// that volume before it (docs/windows-rules.md). Any other file system (FAT, exFAT, a network
// share), or one whose name cannot be read, gets a flush of every file renamed there.
namespace file_replace {

class RenameCommit {
  public:
    RenameCommit() = default;
    ~RenameCommit() { Commit(); }
    RenameCommit(const RenameCommit&) = delete;
    RenameCommit& operator=(const RenameCommit&) = delete;

    // The file, open as renamed (or only its folder), has just taken the name path: its flush is
    // made by Commit, through the same handle.
    void Add(RenameToFlush renamed, const std::wstring& path);

    // A file about to be replaced again is flushed now, and let go of: a handle of ours must not
    // stand in the way of the rename over it (MoveFileExW refuses a rename over an open file).
    void Settle(const std::wstring& path);

    // Every rename added is on disk when this returns, as far as the system answers its flushes.
    void Commit();

  private:
    struct Pending {
        RenameToFlush file;
        std::wstring path;
        std::wstring volume;
    };
    std::vector<Pending> pending_;
};

// The name of the file system of the volume an open file is on, as GetVolumeInformationByHandleW
// answers it; empty on a share, or when it cannot be read. Returns the previous reader; nullptr
// puts the system's back. For tests of a volume Wine cannot make: it calls every fixed drive NTFS.
using FileSystemReader = std::wstring (*)(HANDLE file);
FileSystemReader SetFileSystemReader(FileSystemReader reader);

} // namespace file_replace
