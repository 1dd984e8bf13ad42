#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// What a press asks of the file system, call by call, in order: every call of the program's own
// code that changes the disk, with its arguments, as seen through this program's import table.
// Files written through a handle are named by their identity on the volume, which stays with
// a file when it is renamed; an Open ties an identity to the name it was opened by.
struct DiskCall {
    enum Kind {
        Open,       // a file opened or made: path, file (created: whether the call made it new or empty)
        Write,      // bytes written into file at offset
        SetSize,    // file cut or extended to offset
        Flush,      // FlushFileBuffers on file (path: the name it was opened by, a folder's too)
        Rename,     // path moved to to (replace: over a file of that name, in one step)
        Delete,     // path removed
        Attributes, // path's attributes set to value
        MakeFolder, // path created as a folder
        Link,       // to made a second name of the file named path (a hard link)
        Profile,    // the profile functions wrote path: its whole content is now bytes
    };
    Kind kind = Open;
    std::wstring path = {};
    std::wstring to = {};
    std::uint64_t file = 0; // the file's identity on its volume
    std::uint64_t offset = 0;
    std::string bytes = {};
    DWORD value = 0;
    bool created = false;
    bool replace = false;
    bool writeThrough = false; // the rename was made with MOVEFILE_WRITE_THROUGH

    std::string Describe() const;
};

// Records the calls of this program's own code (the copy engine, the settings writer) from
// construction to destruction. One at a time.
class DiskCallRecorder {
  public:
    DiskCallRecorder();
    ~DiskCallRecorder();
    DiskCallRecorder(const DiskCallRecorder&) = delete;
    DiskCallRecorder& operator=(const DiskCallRecorder&) = delete;

    // The calls so far, in the order they returned.
    std::vector<DiskCall> Calls() const;
};
