#pragma once

#include "common/scoped_win.h"

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Plain file I/O for the engine: opening, streaming, flushing and comparing files, each open
// waiting out a file that another program holds for a moment; and the seam through which a
// test makes any step of a copy fail.
namespace file_replace {

// The longest that one wait for a briefly held file lasts.
inline constexpr DWORD kBusyWaitMs = 500;

// True for an answer that means another program holds the file for the moment: a sharing or
// lock violation, or a replaced file that ReplaceFileW could not move aside. Never access
// denied, which answers a refusal by the file's rights, a rename by name over a file that another
// program holds open, and an open of a file whose deletion waits for its holder: the engine tells
// those apart by the way it tries next, never by waiting (see RenameOverDestination,
// whole_file_replace.cpp).
bool IsBriefHold(DWORD error);

// Runs attempt (0 or an error) until it succeeds, fails for another reason than a brief hold,
// or its wait is spent; returns its last answer. The wait is kBusyWaitMs for each call, or,
// while a OneWaitForHolds lives on the thread, kBusyWaitMs for all of them together.
DWORD RetryWhileHeld(const std::wstring& path, const std::function<DWORD()>& attempt);

// While it lives, every wait for a brief hold on this thread draws on one kBusyWaitMs: a file
// held past the wait costs a task one wait, not one at each of its steps. A nested one starts
// a wait of its own, for a part that must not go without one (the undo of a failed task), and
// hands back the outer one's when it ends.
class OneWaitForHolds {
  public:
    OneWaitForHolds();
    ~OneWaitForHolds();
    OneWaitForHolds(const OneWaitForHolds&) = delete;
    OneWaitForHolds& operator=(const OneWaitForHolds&) = delete;

  private:
    DWORD left_ = kBusyWaitMs;
    DWORD* outer_;
};

// The sharing of a handle of the engine's that must keep no other program out.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Writes what the system still holds of a file in its cache to the disk, through a handle of
// its own, which needs write access: on NTFS a flush writes the file's data and metadata and
// flushes the disk's cache, and so commits the log that holds the changes of names made before
// it (the rule durability rests on most: docs/windows-rules.md, what is documented and what is
// NTFS's design). For a file already written whatever the flush answers: a file that cannot be
// opened for it (another program opened it at once) does not turn a change that is done into
// a failed one. Under Wine the flush is an fsync of the file. False when it could not be opened.
bool FlushToDisk(const std::wstring& path);

// The same for a folder: the removals and renames made in it reach the disk. Microsoft
// documents FlushFileBuffers for files; NTFS flushes a folder's handle opened with
// FILE_FLAG_BACKUP_SEMANTICS, and Wine fsyncs the folder. Best effort, as FlushToDisk.
void FlushFolder(const std::wstring& folder);

// Opens a file for reading, others may read it too; waits out a brief hold. Empty on
// failure, with error saying why.
ScopedFile OpenForReading(const std::wstring& path, DWORD& error);

// What a comparison of two files found. A file that could not be read is neither the same
// nor different: a caller that decides on the answer must stop.
enum class Comparison { Same, Different, Unreadable };

// Which of two open files a comparison could not read, and the system's reason.
struct ReadFailure {
    HANDLE file = nullptr;
    DWORD error = 0;
};

// Compares both open files from their start; on Unreadable, failure (when given) says which.
// Both are open without sharing writes, as every handle the engine reads is.
Comparison SameContents(HANDLE first, HANDLE second, ReadFailure* failure = nullptr);

// The steps of a copy, in the order they run, for the test seam below.
enum class Step {
    OpenSource, // the source opened for reading
    CreateTemp, // the temporary file made beside the destination
    WriteTemp,  // one chunk written to the temporary file
    FlushTemp,  // the temporary file flushed to disk
    // The destination checked free to be replaced: opened for deletion, sharing everything. An
    // answer of ERROR_ACCESS_DENIED here is taken for the user's want of the right to rename it
    // (an open against a holder answers a sharing violation), the one case in which a copy is
    // written into the destination instead.
    FreeToReplace,
    // A copy whose destination was not there takes its name, in a rename not over any file.
    RenameNewFile,
    // For a destination with something of its own to keep: a second name of ours, so that the
    // copy can take its place in one rename, and ReplaceFileW putting the copy onto that name.
    LinkOld,
    ReplaceLink,
    // The copy takes the destination's name in one rename over it. ERROR_ACCESS_DENIED here is
    // what a rename by name over a file that another program holds open answers (the user could
    // open the destination for deletion just before): it is then replaced itself (below), which
    // tells a holder that shares deletion from one that does not.
    LastRename,
    // Where the volume makes no hard links, or another program holds the destination open
    // sharing its deletion, ReplaceFileW on the destination itself. Inside it, once the old file is under its
    // aside name: a non-zero answer leaves it there and fails the replace with that answer, as ReplaceFileW
    // does when its second rename fails (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2).
    MoveReplacement,
    MoveBack,     // the old file moved back from its aside name after that
    OpenInPlace,  // the destination opened for writing into it
    KeepOld,      // one chunk of the destination's old bytes written to the keep folder
    WriteInPlace, // one chunk written into the destination
    PutBack,      // the destination's old bytes written back after a failure
    // A file about to be renamed opened to be renamed and flushed (with its path); where that is
    // refused, its folder opened to be flushed instead (with the folder's path).
    OpenToRename,
    // The copy moved back under its own name when the rename over its destination met a holder.
    CopyBack,
};

// Called before each step with the path it works on; a non-zero answer makes the step fail
// with that error, as if the system had answered it. Returns the previous hook; nullptr
// removes it. For tests of what the platform cannot be made to do on demand: Wine's
// ReplaceFileW, for one, never fails between its two renames. Every step comes from the thread
// that called the engine.
using StepHook = DWORD (*)(Step step, const std::wstring& path);
StepHook SetStepHook(StepHook hook);

// Reads part of an open file's security, as GetKernelObjectSecurity does. For tests of what Wine
// cannot make: it keeps no integrity label, resource attribute or scope on a file. Returns the
// previous reader; nullptr puts the system's back.
using SecurityReader = BOOL(WINAPI*)(HANDLE file, SECURITY_INFORMATION parts, PSECURITY_DESCRIPTOR descriptor,
                                     DWORD size, LPDWORD needed);
SecurityReader SetSecurityReader(SecurityReader reader);

// What the engine's other rooms build on.

// Part of an open file's security (a self-relative descriptor), through advapi32 (loaded from
// System32 when first asked: the engine links kernel32 only) or the reader set above; empty when
// it cannot be read, with error saying why.
std::vector<BYTE> SecurityOf(HANDLE file, SECURITY_INFORMATION parts, DWORD& error);

// The step hook's answer for step on path; 0 when no hook is set.
DWORD Injected(Step step, const std::wstring& path);

// One step of a copy on path, through the test seam and waiting out a brief hold: the seam's
// answer, else call's (0 or an error), tried again while it is a brief hold (RetryWhileHeld).
DWORD RetryStep(Step step, const std::wstring& path, const std::function<DWORD()>& call);

// 0 when a Win32 call succeeded, otherwise its GetLastError.
DWORD LastErrorUnless(BOOL ok);

// Back to the file's start.
DWORD Rewind(HANDLE file);

// The rest of an open file, from where it is read to its end, appended to bytes; 0, or why not.
DWORD ReadToEnd(HANDLE file, std::string& bytes);

// Writes size bytes in chunks, until all are written; 0 or the error.
DWORD WriteAll(HANDLE file, const char* data, std::size_t size);

// Copies what is left of from into to, a chunk at a time, each chunk a writeStep for the seam;
// 0 or the error. from is open without sharing writes, so that its size is the end.
DWORD Stream(HANDLE from, HANDLE to, Step writeStep, const std::wstring& toPath);

// One file that StreamToEach writes, and why writing to it stopped (0: it has every byte).
struct StreamTarget {
    HANDLE file;
    const std::wstring* path; // for the seam
    DWORD error = 0;
};

// Stream into several files at once, each chunk read once for all of them. A file whose write
// fails keeps its error and is written no more; the others go on. A read error is every file's.
void StreamToEach(HANDLE from, std::vector<StreamTarget>& to, Step writeStep);

// A file of ours about to be renamed, and what makes its rename durable once it is made: on
// NTFS a flush commits the log, and with it the renames before it (FlushToDisk). The file itself is opened
// to be renamed and flushed (the handle follows it to its new name; sharing everything, it keeps
// no one else out; it may read the file's security too), a brief hold waited out. Where the
// file refuses that open (its access list refuses writing, another program holds it without
// sharing writes past the wait), its folder is opened instead, to be flushed after a rename by
// name. Where neither opens, Open fails: a rename that no flush could follow is not made.
class RenameToFlush {
  public:
    // 0, or the file's own reason when neither it nor its folder could be opened.
    DWORD Open(const std::wstring& path);
    // The file through a handle of ours that renamed it already and may write it (a temporary
    // file's creating handle): nothing is opened again, so nothing can refuse it.
    void Adopt(ScopedFile file) { file_ = std::move(file); }
    // The file open to be renamed by handle; nullptr when only its folder is open. Never an
    // invalid handle, which SetFileInformationByHandle would read as this process's own.
    HANDLE file() const { return file_ ? file_.get() : nullptr; }
    // The file, at from, takes the name to, as RenameOpenFile says; without the file open, by
    // name (MoveFileExW), which makes the same rename. 0, or why not.
    DWORD Rename(const std::wstring& from, const std::wstring& to, bool over);
    // The file, now at path (before or after its rename), flushed through its handle; without
    // one, by name (its holder may have let go), or else its folder. True when the file itself
    // was flushed.
    bool Flush(const std::wstring& path);

  private:
    ScopedFile file_;
    ScopedFile folder_;
};

// The file open through handle (with DELETE access) takes the name to: over a file of that name
// when over is true, never over one otherwise. Over a file, with POSIX semantics, which succeeds
// even while another program holds the replaced file open sharing its deletion (that program goes
// on reading the old file); where the system or the volume does not make that rename, and for a
// new name, the plain rename by handle, the one MoveFileExW makes after opening the file itself,
// which over a file that anyone holds open answers ERROR_ACCESS_DENIED, whatever they share.
// 0, or why not.
DWORD RenameOpenFile(HANDLE file, const std::wstring& to, bool over);

// FILE_RENAME_INFO naming to, with flags (FILE_RENAME_FLAG_..., for FileRenameInfoEx), in a buffer
// of the size the system checks: the structure and the name with its ending nul.
std::vector<BYTE> RenameInfo(const std::wstring& to, DWORD flags);

// Renames from to to (not over a file), then flushes it there, through a handle opened for that
// (RenameToFlush): Microsoft documents MOVEFILE_WRITE_THROUGH's wait only for a move made as a
// copy and a delete.
DWORD MoveAndFlush(const std::wstring& from, const std::wstring& to);

// Calls each with the name of every named stream of the file (":name:$DATA"); false when the
// system cannot list them. Wine keeps no named streams (FindFirstStreamW answers
// ERROR_HANDLE_EOF, as Windows does for a file without any).
bool ForEachNamedStream(const std::wstring& path, const std::function<void(const wchar_t* name)>& each);

// ReplaceFileW merges the replaced file's named streams into its replacement: their data is
// flushed too.
void FlushNamedStreams(const std::wstring& path);

// True when two paths are written alike but for case, as Windows compares names.
bool SamePath(const std::wstring& a, const std::wstring& b);

} // namespace file_replace
