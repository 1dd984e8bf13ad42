#pragma once

#include "disk_calls.h"

#include <windows.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// A picture of a few folders: every file's bytes and attributes, and every folder, by
// lower-case path.
struct DiskImage {
    struct File {
        std::wstring path;
        std::string bytes;
        DWORD attributes = FILE_ATTRIBUTE_NORMAL;
        bool operator==(const File& other) const {
            return path == other.path && bytes == other.bytes && attributes == other.attributes;
        }
    };
    std::map<std::wstring, File> files;
    std::map<std::wstring, std::wstring> folders;
    bool operator==(const DiskImage& other) const { return files == other.files && folders == other.folders; }

    // Reads the folders given, and everything under them, from the disk.
    static DiskImage Read(const std::vector<std::wstring>& roots);
    // Makes the disk under the image's folders hold exactly the image; false when it could not.
    bool Write(const std::vector<std::wstring>& roots) const;
};

// What survives a power cut, as the explorer assumes it, and on what:
//  Ntfs: the file system journals its metadata (names, sizes, attributes, folders) and commits
//    it in the order it was changed (NTFS's log, as Microsoft describes its recoverability);
//    a flush of any file or folder (FlushFileBuffers: "writes all buffered information for a
//    specified file to the device", which on NTFS includes the log) commits everything changed
//    before it. A rename with MOVEFILE_WRITE_THROUGH commits nothing by itself: Microsoft
//    documents its wait only for a move made as a copy and a delete. File data is not journalled:
//    it reaches the disk for certain only when its file is flushed; until then any of its writes
//    may have reached the disk and any other not, in whatever order they were made (a write lost
//    leaves what the disk held there, zeros where it extended the file), and the file's size is
//    its old one, its new one, or that of its first changes.
//  Weak: as Ntfs for data, but names are not kept in order: a change of a name reaches the
//    disk only when a flush of that very file (or of its folder) makes it; any other may be
//    lost or kept, whatever came before or after it.
enum class PersistenceModel { Ntfs, Weak };

struct CrashState {
    std::size_t calls = 0; // how many of the calls had returned
    std::string how;       // which changes did not reach the disk
    DiskImage disk;
};

// Every different disk state a power cut can leave at any moment of calls, made from start,
// under the model: after each call, every set of lost changes the model allows (bounded where
// the sets are many). The state before the first call is among them, and every state after the
// last call, even one met before.
std::vector<CrashState> CrashStates(const DiskImage& start, const std::vector<DiskCall>& calls,
                                    PersistenceModel model);
