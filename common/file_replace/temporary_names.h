#pragma once

#include "common/file_replace/file_io.h"
#include "common/scoped_win.h"

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace file_replace {

// The names of the files the engine leaves while it works, made and recognised here alone, so
// that a later run finds exactly what a copy can leave and nothing else. Beside a destination:
// zrvXXXX.tmp (XXXX up to four hex digits) for a copy in progress and for the second name a
// replaced file is given while its copy takes its place; on a volume without hard links, the
// replaced file waits as zrv- followed by its own name. In the keep folder: zrv-keepXXXX.tmp
// for the old bytes of a copy written into its destination; the file also names the
// destination. Nothing else of ours is ever left.
class TemporaryNames {
  public:
    // The numbered names, and where each is made.
    enum class Numbered {
        Temporary, // zrvXXXX.tmp, beside a destination
        Keep,      // zrv-keepXXXX.tmp, in the keep folder
    };

    // Makes a file in folder under a numbered name that no file has yet, as GetTempFileNameW
    // names them: the first number, counting from one that changes with time, that make takes.
    // make makes the file under the name it is given, or fails as CreateFileW with CREATE_NEW
    // does. made is then its path.
    static DWORD MakeNumbered(const std::wstring& folder, Numbered kind,
                              const std::function<bool(const std::wstring& candidate)>& make,
                              std::wstring& made);

    // Where a destination waits, moved aside while its copy takes its place: beside it.
    static std::wstring AsideOf(const std::wstring& destination);

    // A search pattern for folder that every name of ours matches, and few others.
    static std::wstring SearchPattern(const std::wstring& folder);

    // For a name without its folder: a numbered name of each kind, whatever its case.
    static bool IsTemporary(const std::wstring& name);
    static bool IsKeep(const std::wstring& name);

    // True for the name under which a file named replaced, or one of replaceable, waits moved
    // aside.
    static bool IsAsideOf(const std::wstring& name, const std::wstring& replaced);
    static bool IsAsideOf(const std::wstring& name, const std::vector<std::wstring>& replaceable);

    // The name of the file that waits under aside (a name IsAsideOf answers true for).
    static std::wstring MovedAsideFrom(const std::wstring& aside);

  private:
    static constexpr wchar_t kTempPrefix[] = L"zrv";
    static constexpr wchar_t kAsidePrefix[] = L"zrv-";
    static constexpr wchar_t kKeepPrefix[] = L"zrv-keep";
    static constexpr wchar_t kNumberedEnd[] = L".tmp";

    static bool IsNumbered(const std::wstring& name, const wchar_t* prefix);
};

// What the engine's other rooms build on.

// Removes a file of ours: through file, a handle to it opened with DELETE, when one is open
// (FileDispositionInfo; the file goes once every handle to it is closed), and by name where none
// is, or where the system refuses that. Closes file. 0, or why the file stays.
DWORD RemoveOurs(ScopedFile& file, const std::wstring& path);

// A temporary file of ours, removed again unless it took the place it was made for. Nothing
// can skip the removal: an early return and an exception both end here. A file made here is
// made with DELETE access, and its creating handle stays open (sharing everything, so that the
// engine's own later opens and renames of it go on) until it is removed through it, taken into
// place, or let go: on NTFS that handle removes it even in a folder where users may create
// files but not delete them, where a removal by name is refused.
class TempFile {
  public:
    TempFile() = default;
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Owns a name that TemporaryNames gave.
    explicit TempFile(std::wstring path) : path_(std::move(path)) {}

    // Makes a new, empty file in folder and keeps it open for reading and writing: one open
    // where GetTempFileNameW and a second open to write would make two.
    DWORD Create(const std::wstring& folder);
    // The same for a numbered name of kind, with its own step for the seam, and the access asked
    // for (DELETE is always added).
    DWORD Create(const std::wstring& folder, TemporaryNames::Numbered kind, Step step, DWORD access);
    // A second name of ours for an existing file, beside it (a hard link): removing the name
    // leaves the file as it was.
    DWORD Link(const std::wstring& existing);
    // A name of ours in folder that no file has yet, for a call that makes the file itself.
    DWORD Reserve(const std::wstring& folder);
    // The file another call made under the reserved name, opened for deletion now, so that it is
    // removed through a handle as a file made here is. 0, or why it could not be opened (it is
    // then removed by name).
    DWORD OpenToRemove();

    const std::wstring& path() const { return path_; }
    HANDLE file() const { return file_.get(); }
    // Lets go of the handle, before a call that opens the file without sharing it with this
    // handle (ReplaceFileW) or renames over it: it is then removed by name.
    void Close() { file_.reset(); }
    // Removed now rather than at the end of the scope: before a later step that writes the
    // changes of names made so far through to disk. 0, or why the file stays (its name is given
    // up all the same).
    DWORD Remove();
    // Its name now belongs to something that must stay. The handle, which follows the file to a
    // new name, is handed over and never removes it.
    ScopedFile Keep();

  private:
    std::wstring path_;
    ScopedFile file_;
};

} // namespace file_replace
