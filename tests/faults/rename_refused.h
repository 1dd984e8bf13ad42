#pragma once

#include "support/import_patch.h"

#include <windows.h>

#include <string>

// For its life, every open of one file that asks for the right to delete it (which a rename
// needs too) is refused with ERROR_ACCESS_DENIED, as Windows answers a user whose rights let
// them write the file but not rename or remove it: a locked-down workstation, where a copy is
// written into the file itself. Wine keeps no file security, so the refusal is made at this
// program's import table, which the program's own code calls through. One at a time; made
// before a DiskCallRecorder and ended after it, so that the two patches come off in order.
class RenameRefused {
  public:
    explicit RenameRefused(const std::wstring& path) : patch_("CreateFileW", reinterpret_cast<void*>(&Open)) {
        Path() = path;
        Patch() = &patch_;
    }
    ~RenameRefused() { Patch() = nullptr; }
    RenameRefused(const RenameRefused&) = delete;
    RenameRefused& operator=(const RenameRefused&) = delete;

  private:
    static std::wstring& Path() {
        static std::wstring path;
        return path;
    }
    static ImportPatch*& Patch() {
        static ImportPatch* patch = nullptr;
        return patch;
    }
    static HANDLE WINAPI Open(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE templateFile) {
        if ((access & DELETE) && CompareStringOrdinal(path, -1, Path().c_str(), -1, TRUE) == CSTR_EQUAL) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        return Patch()->original<decltype(&CreateFileW)>()(path, access, share, security, disposition, flags,
                                                           templateFile);
    }

    ImportPatch patch_;
};
