#include "common/scoped_win.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>
#include <cwctype>

// Probes of the Windows rules that the copy engine (common/file_replace) and the look at the
// processes (common/programs_running) are built on. Each one
// asserts what Wine answers today, so that a change in Wine fails here, by the rule's name, and
// not somewhere in the engine's own tests. docs/windows-rules.md lists every rule with its
// source and the probe that shows it; where Wine answers otherwise than Windows, the probe says
// so and asserts Wine's answer, and a run on Windows fails exactly there.

namespace {

constexpr char kOld[] = "the replaced file's own bytes\r\n";
constexpr char kNew[] = "the bytes that take its place, longer than the old ones\r\n";

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DWORD Answer(BOOL ok) {
    return ok ? 0 : GetLastError();
}

// Another program's hold on a file: a second open in this process, which is all that Wine and
// Windows judge sharing by.
ScopedFile Hold(const std::wstring& path, DWORD share) {
    return ScopedFile(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
}

// What an open handle reads from the file's start, whatever name the file has by now.
std::string ReadThrough(HANDLE file) {
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char buffer[256];
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof(buffer), &got, nullptr))
        return "<unreadable>";
    return std::string(buffer, got);
}

BY_HANDLE_FILE_INFORMATION InfoOf(const std::wstring& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    const ScopedFile file(CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    if (file)
        GetFileInformationByHandle(file.get(), &info);
    return info;
}

// The names in a folder, sorted.
std::vector<std::wstring> Names(const std::wstring& folder) {
    std::vector<std::wstring> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().wstring());
    std::sort(names.begin(), names.end());
    return names;
}

// The share modes a holder opens a file with, from none to all; the last one shares deletion
// alone.
struct Share {
    const char* name;
    DWORD mode;
    bool sharesDelete;
};
constexpr Share kShares[] = {
    {"nothing", 0, false},
    {"read", FILE_SHARE_READ, false},
    {"read, write", FILE_SHARE_READ | FILE_SHARE_WRITE, false},
    {"read, write, delete", kShareAll, true},
    {"delete", FILE_SHARE_DELETE, true},
};

// A fresh folder with a file to be replaced and the file that takes its place.
struct Pair {
    Pair() {
        WriteBytes(replaced, kOld);
        WriteBytes(replacement, kNew);
    }
    TempFolder folder;
    std::wstring replaced = folder / L"replaced.cfg";
    std::wstring replacement = folder / L"zrv1.tmp";
    std::wstring backup = folder / L"zrv2.tmp";
};

// A rename over files.replaced, held with share while it is tried; its answer.
DWORD RenameOverHeld(const Pair& files, const Share& share, DWORD flags) {
    const ScopedFile holder = Hold(files.replaced, share.mode);
    if (!holder)
        return ERROR_INVALID_HANDLE;
    return Answer(MoveFileExW(files.replacement.c_str(), files.replaced.c_str(), flags));
}

// FILE_RENAME_INFO with the flags of FileRenameInfoEx, which MinGW's headers declare only for
// Windows 10 1607 and later, a newer Windows than the program asks for.
struct RenameInfoEx {
    DWORD flags;
    HANDLE rootDirectory;
    DWORD fileNameBytes;
    WCHAR fileName[MAX_PATH];
};
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1; // FILE_RENAME_FLAG_REPLACE_IF_EXISTS
constexpr DWORD kRenamePosixSemantics = 0x2;  // FILE_RENAME_FLAG_POSIX_SEMANTICS

// The plain rename by handle (FileRenameInfo, ReplaceIfExists) of files.replacement, open as its
// creator opens it (delete access, sharing everything), over files.replaced named by its Win32
// path; held with share while it is tried, unless share is null. Its answer.
DWORD RenameByHandleOver(const Pair& files, const Share* share) {
    const ScopedFile holder = share ? Hold(files.replaced, share->mode) : ScopedFile();
    const ScopedFile renamed(CreateFileW(files.replacement.c_str(), DELETE | GENERIC_READ | GENERIC_WRITE,
                                         kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    if ((share && !holder) || !renamed)
        return ERROR_INVALID_HANDLE;
    RenameInfoEx info{};
    info.flags = TRUE; // ReplaceIfExists, the first byte of the same field
    info.fileNameBytes = static_cast<DWORD>(files.replaced.size() * sizeof(wchar_t));
    std::copy(files.replaced.begin(), files.replaced.end(), info.fileName);
    return Answer(SetFileInformationByHandle(renamed.get(), FileRenameInfo, &info, sizeof(info)));
}

// True when Wine runs as root here: only root may read the system's password hashes.
bool WineRunsAsRoot() {
    return static_cast<bool>(Hold(L"Z:\\etc\\shadow", kShareAll));
}

} // namespace

// The engine's last step renames its copy over the destination: where it is made by MoveFileExW
// and another program holds the destination, whatever it shares, that fails with
// ERROR_ACCESS_DENIED, which no wait ends: the engine then replaces the destination itself.
// Windows answers the same.
TEST(WindowsRules, ARenameOverAnOpenFileIsAccessDeniedWhateverTheHolderShares) {
    for (const Share& share : kShares) {
        Pair files;
        EXPECT_EQ(RenameOverHeld(files, share, MOVEFILE_REPLACE_EXISTING),
                  static_cast<DWORD>(ERROR_ACCESS_DENIED))
            << "holder shares " << share.name;
        EXPECT_EQ(ReadBytes(files.replaced), kOld) << share.name;
        EXPECT_EQ(ReadBytes(files.replacement), kNew) << share.name;
    }
}

// Where the rename with POSIX semantics is not there, the engine renames its copy through the
// handle it made the copy with (FileRenameInfo): the rename MoveFileExW makes once it has opened
// the file itself, with the same answers. Over a held file it is access denied, whatever the
// holder shares; over a free one it goes through, the name given as a Win32 path (the system
// turns it into the NT form, as MoveFileExW does).
TEST(WindowsRules, APlainRenameByHandleAnswersAsMoveFileExW) {
    for (const Share& share : kShares) {
        Pair files;
        EXPECT_EQ(RenameByHandleOver(files, &share), static_cast<DWORD>(ERROR_ACCESS_DENIED))
            << "holder shares " << share.name;
        EXPECT_EQ(ReadBytes(files.replaced), kOld) << share.name;
    }
    Pair files;
    EXPECT_EQ(RenameByHandleOver(files, nullptr), 0u);
    EXPECT_EQ(ReadBytes(files.replaced), kNew);
    EXPECT_FALSE(Exists(files.replacement));
}

// The engine always renames with MOVEFILE_WRITE_THROUGH: the flag changes none of the answers
// its waits are built on, and a rename over a file nobody holds goes through.
TEST(WindowsRules, WriteThroughChangesNoAnswerOfARenameOver) {
    for (const Share& share : kShares) {
        Pair files;
        EXPECT_EQ(RenameOverHeld(files, share, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH),
                  static_cast<DWORD>(ERROR_ACCESS_DENIED))
            << "holder shares " << share.name;
    }
    Pair files;
    EXPECT_EQ(Answer(MoveFileExW(files.replacement.c_str(), files.replaced.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)),
              0u);
    EXPECT_EQ(ReadBytes(files.replaced), kNew);
    EXPECT_FALSE(Exists(files.replacement));
}

// The engine's rename over the destination asks for POSIX semantics first (FileRenameInfoEx),
// which replaces a destination held with FILE_SHARE_DELETE in one rename where Windows has it
// (10 1607 and later, on NTFS), and falls back to MoveFileExW only where it is not there. Wine
// differs: it refuses the class itself, held or not, so under Wine the fallback runs.
TEST(WindowsRules, ARenameWithPosixSemanticsIsRefusedAsAnInvalidParameter) {
    Pair files;
    const ScopedFile holder = Hold(files.replaced, kShareAll);
    const ScopedFile renamed(CreateFileW(files.replacement.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder && renamed);
    RenameInfoEx info{};
    info.flags = kRenameReplaceIfExists | kRenamePosixSemantics;
    info.fileNameBytes = static_cast<DWORD>(files.replaced.size() * sizeof(wchar_t));
    std::copy(files.replaced.begin(), files.replaced.end(), info.fileName);
    EXPECT_EQ(Answer(SetFileInformationByHandle(renamed.get(), kFileRenameInfoEx, &info, sizeof(info))),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(ReadBytes(files.replaced), kOld);
    EXPECT_TRUE(Exists(files.replacement));
}

// The engine falls back from the rename by handle to MoveFileExW only on the Win32 codes that
// say the call or its class is not there. The system turns the file system's status into those
// codes: an unknown class (STATUS_INVALID_INFO_CLASS) and a refused parameter both read as
// ERROR_INVALID_PARAMETER, a request the device or file system does not take, or a call not
// implemented, as ERROR_INVALID_FUNCTION, and STATUS_NOT_SUPPORTED as ERROR_NOT_SUPPORTED; a
// sharing violation stays one.
TEST(WindowsRules, TheAnswersForACallThatIsNotThereReadAsThreeWin32Codes) {
    using ToDosFn = ULONG(WINAPI*)(LONG);
    const auto toDos = reinterpret_cast<ToDosFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlNtStatusToDosError")));
    ASSERT_NE(toDos, nullptr);
    struct Case {
        const char* status;
        ULONG value;
        DWORD error;
    };
    for (const Case& c : {Case{"STATUS_INVALID_INFO_CLASS", 0xC0000003, ERROR_INVALID_PARAMETER},
                          Case{"STATUS_INVALID_PARAMETER", 0xC000000D, ERROR_INVALID_PARAMETER},
                          Case{"STATUS_INVALID_DEVICE_REQUEST", 0xC0000010, ERROR_INVALID_FUNCTION},
                          Case{"STATUS_NOT_IMPLEMENTED", 0xC0000002, ERROR_INVALID_FUNCTION},
                          Case{"STATUS_NOT_SUPPORTED", 0xC00000BB, ERROR_NOT_SUPPORTED},
                          Case{"STATUS_SHARING_VIOLATION", 0xC0000043, ERROR_SHARING_VIOLATION}})
        EXPECT_EQ(toDos(static_cast<LONG>(c.value)), c.error) << c.status;
}

// The engine's ReplaceFileW onto a second name of the destination: a holder that does not
// share deletion makes it fail with a sharing violation (waited out); one that does keeps
// reading the old file, which has moved to the backup name. Wine likely differs for the holder
// that shares deletion alone: Windows opens the replaced file for reading too, which that holder
// does not share.
TEST(WindowsRules, ReplaceFileNeedsAHolderThatSharesDeleteAndTheHolderKeepsTheOldFile) {
    for (const Share& share : kShares) {
        Pair files;
        {
            const ScopedFile holder = Hold(files.replaced, share.mode);
            ASSERT_TRUE(holder) << share.name;
            const DWORD error = Answer(ReplaceFileW(files.replaced.c_str(), files.replacement.c_str(),
                                                    files.backup.c_str(), 0, nullptr, nullptr));
            if (!share.sharesDelete) {
                EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION))
                    << "holder shares " << share.name;
                EXPECT_EQ(ReadBytes(files.replacement), kNew) << share.name;
                EXPECT_FALSE(Exists(files.backup)) << share.name;
                continue;
            }
            EXPECT_EQ(error, 0u) << "holder shares " << share.name;
            EXPECT_EQ(ReadThrough(holder.get()), kOld) << share.name;
            EXPECT_EQ(ReadBytes(files.replaced), kNew) << share.name;
            EXPECT_FALSE(Exists(files.replacement)) << share.name;
        }
        EXPECT_EQ(ReadBytes(files.backup), kOld) << share.name;
    }
}

// Why the copy's ReplaceFileW names a backup (the engine's spare name): without one, Wine moves
// the replaced file to a name of its own (rf, up to four hex digits, .tmp), removed once the
// holder lets go; and when the replace fails, an empty file under such a name stays behind.
TEST(WindowsRules, ReplaceFileWithoutABackupNameUsesANameOfItsOwn) {
    const auto isWinesOwn = [](const std::wstring& name) {
        return name.size() >= 7 && name.size() <= 10 && name.compare(0, 2, L"rf") == 0 &&
               name.compare(name.size() - 4, 4, L".tmp") == 0 &&
               std::all_of(name.begin() + 2, name.end() - 4, [](wchar_t c) { return iswxdigit(c) != 0; });
    };
    {
        Pair files;
        {
            const ScopedFile holder = Hold(files.replaced, kShareAll);
            EXPECT_EQ(Answer(ReplaceFileW(files.replaced.c_str(), files.replacement.c_str(), nullptr, 0,
                                          nullptr, nullptr)),
                      0u);
            EXPECT_EQ(ReadThrough(holder.get()), kOld);
            EXPECT_EQ(ReadBytes(files.replaced), kNew);
            const std::vector<std::wstring> names = Names(files.folder.path());
            ASSERT_EQ(names.size(), 2u);
            EXPECT_EQ(names[0], L"replaced.cfg");
            EXPECT_TRUE(isWinesOwn(names[1])) << names[1];
        }
        EXPECT_EQ(Names(files.folder.path()), std::vector<std::wstring>{L"replaced.cfg"});
    }
    Pair files;
    {
        const ScopedFile holder = Hold(files.replaced, FILE_SHARE_READ);
        EXPECT_EQ(Answer(ReplaceFileW(files.replaced.c_str(), files.replacement.c_str(), nullptr, 0, nullptr,
                                      nullptr)),
                  static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    const std::vector<std::wstring> names = Names(files.folder.path());
    ASSERT_EQ(names.size(), 3u);
    EXPECT_TRUE(isWinesOwn(names[1])) << names[1];
    EXPECT_EQ(ReadBytes(files.folder / names[1]), "");
    EXPECT_EQ(ReadBytes(files.replaced), kOld);
}

// The engine removes leftovers of a killed run, and a file of its own whose handle it let go, with
// DeleteFileW: a holder that does not share deletion makes that fail with a sharing violation,
// and the file stays for the next run.
TEST(WindowsRules, DeletingAnOpenFileNeedsAHolderThatSharesDelete) {
    for (const Share& share : kShares) {
        Pair files;
        {
            const ScopedFile holder = Hold(files.replaced, share.mode);
            ASSERT_TRUE(holder) << share.name;
            EXPECT_EQ(Answer(DeleteFileW(files.replaced.c_str())),
                      share.sharesDelete ? 0u : static_cast<DWORD>(ERROR_SHARING_VIOLATION))
                << "holder shares " << share.name;
        }
        EXPECT_EQ(Exists(files.replaced), !share.sharesDelete) << share.name;
    }
}

// The engine names its temporary files with CREATE_NEW and takes the next number only on
// ERROR_FILE_EXISTS or ERROR_ALREADY_EXISTS: a removed file that is still open keeps its name
// for a while. Wine differs: it keeps the name until the last handle closes, as Windows did
// before Windows 10 1903 (newer Windows frees the name at once on NTFS), but opens the file and
// answers CREATE_NEW with ERROR_FILE_EXISTS, where that older Windows answered
// ERROR_ACCESS_DENIED to both.
TEST(WindowsRules, ADeletedFileThatIsStillOpenKeepsItsNameUntilTheLastHandleCloses) {
    Pair files;
    {
        const ScopedFile holder = Hold(files.replaced, kShareAll);
        ASSERT_EQ(Answer(DeleteFileW(files.replaced.c_str())), 0u);
        EXPECT_TRUE(Exists(files.replaced));
        const ScopedFile reopened = Hold(files.replaced, kShareAll);
        EXPECT_TRUE(reopened);
        const ScopedFile created(CreateFileW(files.replaced.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_FALSE(created);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
        EXPECT_EQ(ReadThrough(holder.get()), kOld);
    }
    EXPECT_FALSE(Exists(files.replaced));
}

// The one-step replace gives the destination a second name of the engine's own (a hard link);
// removing either name leaves the file. The engine needs no rights it cannot show here: Wine,
// running as root, refuses no link.
TEST(WindowsRules, AHardLinkIsASecondNameOfTheSameFile) {
    Pair files;
    const std::wstring link = files.folder / L"zrv3.tmp";
    ASSERT_EQ(Answer(CreateHardLinkW(link.c_str(), files.replaced.c_str(), nullptr)), 0u);
    const BY_HANDLE_FILE_INFORMATION original = InfoOf(files.replaced);
    const BY_HANDLE_FILE_INFORMATION second = InfoOf(link);
    EXPECT_EQ(original.nNumberOfLinks, 2u);
    EXPECT_EQ(second.nNumberOfLinks, 2u);
    EXPECT_EQ(second.nFileIndexLow, original.nFileIndexLow);
    EXPECT_EQ(second.nFileIndexHigh, original.nFileIndexHigh);

    ASSERT_EQ(Answer(DeleteFileW(files.replaced.c_str())), 0u);
    EXPECT_EQ(ReadBytes(link), kOld);
    EXPECT_EQ(InfoOf(link).nNumberOfLinks, 1u);
}

// A copy whose destination does not exist yet takes its name in a rename with
// MOVEFILE_WRITE_THROUGH; the flag is accepted on a rename in one folder. Whether the rename is
// then on disk Wine cannot show: Microsoft documents the flush only for a move made as a copy.
TEST(WindowsRules, AWriteThroughRenameInOneFolderIsAccepted) {
    Pair files;
    const std::wstring fresh = files.folder / L"fresh.cfg";
    EXPECT_EQ(Answer(MoveFileExW(files.replacement.c_str(), fresh.c_str(), MOVEFILE_WRITE_THROUGH)), 0u);
    EXPECT_EQ(ReadBytes(fresh), kNew);
    EXPECT_FALSE(Exists(files.replacement));
}

// Every rename of a switch is made durable by a flush of the renamed file through a handle that
// was open across the rename: on NTFS that commits the log up to the rename and everything logged
// before it. Wine turns the flush into an fsync of the file, which on a journalled Linux file
// system commits the journal the same way; that anything reached the disk it cannot show. What it
// shows: the flush through the handle after the rename is answered, and the volume calls itself
// NTFS, as Wine names every fixed drive, whatever the Unix file system beneath.
TEST(WindowsRules, AFlushThroughAHandleOpenAcrossARenameIsAnsweredOnAVolumeNamedNtfs) {
    Pair files;
    {
        const ScopedFile renamed(CreateFileW(files.replacement.c_str(), GENERIC_WRITE | DELETE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(renamed);
        ASSERT_EQ(
            Answer(MoveFileExW(files.replacement.c_str(), files.replaced.c_str(), MOVEFILE_REPLACE_EXISTING)),
            0u);
        EXPECT_EQ(Answer(FlushFileBuffers(renamed.get())), 0u);
        wchar_t fileSystem[MAX_PATH + 1] = {};
        ASSERT_EQ(Answer(GetVolumeInformationByHandleW(renamed.get(), nullptr, 0, nullptr, nullptr, nullptr,
                                                       fileSystem, MAX_PATH + 1)),
                  0u);
        EXPECT_STREQ(fileSystem, L"NTFS");
    }
    EXPECT_EQ(ReadBytes(files.replaced), kNew);
}

// A batch asks a volume two questions before it lets the flush of its last rename commit the
// ones before it: is the volume a share (FileFsDeviceInformation's FILE_REMOTE_DEVICE, as
// NtQueryVolumeInformationFile answers it), and what is its file system. Wine answers both for a
// fixed drive as Windows does for an NTFS one; GetVolumePathNameW gives the volume's root, for a
// file anywhere below it.
TEST(WindowsRules, AFixedDriveIsNoShareAndItsRootAndFileSystemAreTold) {
    Pair files;
    const ScopedFile file(
        CreateFileW(files.replaced.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    struct DeviceInformation {
        DWORD deviceType;
        ULONG characteristics;
    } device{};
    using QueryVolumeFn = LONG(NTAPI*)(HANDLE, IO_STATUS_BLOCK*, PVOID, ULONG, int);
    const auto query = reinterpret_cast<QueryVolumeFn>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryVolumeInformationFile")));
    ASSERT_NE(query, nullptr);
    IO_STATUS_BLOCK status{};
    ASSERT_GE(query(file.get(), &status, &device, sizeof(device), 4 /* FileFsDeviceInformation */), 0);
    EXPECT_EQ(device.characteristics & 0x10u /* FILE_REMOTE_DEVICE */, 0u);
    wchar_t fileSystem[MAX_PATH + 1] = {};
    ASSERT_EQ(Answer(GetVolumeInformationByHandleW(file.get(), nullptr, 0, nullptr, nullptr, nullptr,
                                                   fileSystem, MAX_PATH + 1)),
              0u);
    EXPECT_STREQ(fileSystem, L"NTFS");
    wchar_t root[MAX_PATH + 1] = {};
    ASSERT_EQ(Answer(GetVolumePathNameW(files.replaced.c_str(), root, MAX_PATH + 1)), 0u);
    EXPECT_EQ(std::wstring(root), files.replaced.substr(0, 3));
}

// The engine makes its temporary files with DELETE access and removes them through that handle
// (FileDispositionInfo), so that a folder's refusal of removals by name does not leave them: the
// removal needs the handle's DELETE and nothing else. The name goes when the last handle to the
// file closes; a handle without DELETE is refused; through a second name (a hard link), only that
// name goes. Wine keeps no rights to refuse, so a folder that refuses removals cannot be shown.
TEST(WindowsRules, AHandleOpenedWithDeleteRemovesItsFileWhenTheLastHandleCloses) {
    Pair files;
    const auto removeThrough = [](HANDLE file) {
        FILE_DISPOSITION_INFO remove{TRUE};
        return Answer(SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof(remove)));
    };
    const std::wstring made = files.folder / L"zrv4.tmp";
    {
        ScopedFile creating(CreateFileW(made.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(creating);
        const ScopedFile other = Hold(made, kShareAll);
        ASSERT_TRUE(other);
        EXPECT_EQ(removeThrough(creating.get()), 0u);
        creating.reset();
        EXPECT_TRUE(Exists(made)) << "another handle is still open";
    }
    EXPECT_FALSE(Exists(made));

    {
        const ScopedFile writing(CreateFileW(files.replaced.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                             nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(writing);
        EXPECT_EQ(removeThrough(writing.get()), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    EXPECT_TRUE(Exists(files.replaced));

    const std::wstring second = files.folder / L"zrv5.tmp";
    ASSERT_EQ(Answer(CreateHardLinkW(second.c_str(), files.replaced.c_str(), nullptr)), 0u);
    {
        const ScopedFile byLink(
            CreateFileW(second.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(byLink);
        EXPECT_EQ(removeThrough(byLink.get()), 0u);
    }
    EXPECT_FALSE(Exists(second));
    EXPECT_EQ(ReadBytes(files.replaced), kOld);
}

// FlushToDisk and FlushFolder open what they flush for writing: a flush through a handle without
// GENERIC_WRITE is refused, and a folder opened for writing (FILE_FLAG_BACKUP_SEMANTICS) is
// flushed (Wine: an fsync of the folder).
TEST(WindowsRules, AFlushNeedsWriteAccessAndTakesAFolder) {
    Pair files;
    struct Case {
        const char* what;
        const std::wstring& path;
        DWORD access;
        DWORD flags;
        DWORD error;
    };
    for (const Case& c :
         {Case{"a file opened for writing", files.replaced, GENERIC_WRITE, 0, 0},
          Case{"a file opened for reading", files.replaced, GENERIC_READ, 0, ERROR_ACCESS_DENIED},
          Case{"a folder opened for writing", files.folder.path(), GENERIC_WRITE, FILE_FLAG_BACKUP_SEMANTICS,
               0},
          Case{"a folder opened for reading", files.folder.path(), GENERIC_READ, FILE_FLAG_BACKUP_SEMANTICS,
               ERROR_ACCESS_DENIED}}) {
        const ScopedFile handle(
            CreateFileW(c.path.c_str(), c.access, kShareAll, nullptr, OPEN_EXISTING, c.flags, nullptr));
        ASSERT_TRUE(handle) << c.what;
        EXPECT_EQ(Answer(FlushFileBuffers(handle.get())), c.error) << c.what;
    }
}

// A rename over a held file answers ERROR_ACCESS_DENIED, where an open against the same holder
// answers ERROR_SHARING_VIOLATION: so 5 cannot be read as "no rights", nor as a hold to wait for
// (IsBriefHold takes only the sharing and lock violations); the engine tells the two apart by
// the way that replaces the file itself.
TEST(WindowsRules, AHolderMakesAnOpenASharingViolationButARenameOverAccessDenied) {
    Pair files;
    struct Case {
        const char* what;
        DWORD holderShares;
        std::function<DWORD()> attempt;
        DWORD error;
    };
    const auto open = [&](DWORD access) {
        return [&files, access]() -> DWORD {
            const ScopedFile file(
                CreateFileW(files.replaced.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
            return file ? 0 : GetLastError();
        };
    };
    const auto renameOver = [&files]() -> DWORD {
        return Answer(
            MoveFileExW(files.replacement.c_str(), files.replaced.c_str(), MOVEFILE_REPLACE_EXISTING));
    };
    for (const Case& c :
         {Case{"open to read, holder shares nothing", 0, open(GENERIC_READ), ERROR_SHARING_VIOLATION},
          Case{"open to delete, holder shares read and write", FILE_SHARE_READ | FILE_SHARE_WRITE,
               open(DELETE), ERROR_SHARING_VIOLATION},
          Case{"open to delete, holder shares delete", kShareAll, open(DELETE), 0},
          Case{"rename over, holder shares read and write", FILE_SHARE_READ | FILE_SHARE_WRITE, renameOver,
               ERROR_ACCESS_DENIED}}) {
        const ScopedFile holder = Hold(files.replaced, c.holderShares);
        ASSERT_TRUE(holder) << c.what;
        EXPECT_EQ(c.attempt(), c.error) << c.what;
    }
}

// Windows refuses to write, replace, rename over or delete a read-only file; IsBriefHold reads
// ERROR_ACCESS_DENIED on one as a refusal, and file_facts::ReadOnlyRefusal refuses a read-only
// destination before the system is asked. Wine differs (as root): it opens the file for writing,
// and it renames over it (Unix asks nothing of the target of a rename), while it still refuses to
// delete or replace it.
TEST(WindowsRules, AReadOnlyFileIsRefusedOnlyInPart) {
    struct Case {
        const char* what;
        std::function<DWORD(const Pair&)> attempt;
        DWORD wine;
    };
    const auto openForWriting = [](const Pair& files) -> DWORD {
        const ScopedFile file(
            CreateFileW(files.replaced.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        return file ? 0 : GetLastError();
    };
    const auto renameOver = [](const Pair& files) {
        return Answer(MoveFileExW(files.replacement.c_str(), files.replaced.c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    };
    const auto replace = [](const Pair& files) {
        return Answer(ReplaceFileW(files.replaced.c_str(), files.replacement.c_str(), files.backup.c_str(), 0,
                                   nullptr, nullptr));
    };
    const auto deleteIt = [](const Pair& files) { return Answer(DeleteFileW(files.replaced.c_str())); };
    // As root Wine writes the file; otherwise Unix refuses, as Windows does.
    const DWORD writeAnswer = WineRunsAsRoot() ? 0 : ERROR_ACCESS_DENIED;
    for (const Case& c :
         {Case{"open for writing", openForWriting, writeAnswer}, Case{"rename over", renameOver, 0},
          Case{"replace", replace, ERROR_ACCESS_DENIED}, Case{"delete", deleteIt, ERROR_ACCESS_DENIED}}) {
        Pair files;
        ASSERT_TRUE(SetFileAttributesW(files.replaced.c_str(), FILE_ATTRIBUTE_READONLY)) << c.what;
        EXPECT_EQ(c.attempt(files), c.wine) << c.what << " (Windows: " << ERROR_ACCESS_DENIED << ")";
    }
}

// The engine reads its sources and compares files through handles that share reading only, and
// stops reading at the size they had when opened: no other handle may write the file meanwhile.
// A writer that comes after is refused, and one that was there first keeps the engine's open out.
TEST(WindowsRules, AHandleThatSharesReadingOnlyKeepsEveryWriterOut) {
    Pair files;
    {
        const ScopedFile reader = Hold(files.replaced, FILE_SHARE_READ);
        ASSERT_TRUE(reader);
        const ScopedFile writer(CreateFileW(files.replaced.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
        EXPECT_FALSE(writer);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "a writer after the reader";
    }
    const ScopedFile writer(
        CreateFileW(files.replaced.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer);
    const ScopedFile reader = Hold(files.replaced, FILE_SHARE_READ);
    EXPECT_FALSE(reader);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "a reader after the writer";
}

// A copy is renamed over a destination that has nothing a new file in its folder lacks: two files
// made in one folder read one access list, until one is given its own. A file without named
// streams has only its unnamed one, which Windows lists (::$DATA) before it answers
// ERROR_HANDLE_EOF. Wine differs: it keeps no streams, and answers ERROR_HANDLE_EOF at once.
TEST(WindowsRules, FilesMadeInOneFolderShareAnAccessListUntilOneIsGivenItsOwn) {
    Pair files;
    auto accessList = [](const std::wstring& path) {
        const ScopedFile file(
            CreateFileW(path.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
        DWORD size = 0;
        GetKernelObjectSecurity(file.get(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
        std::vector<BYTE> descriptor(size);
        if (size == 0 ||
            !GetKernelObjectSecurity(file.get(), DACL_SECURITY_INFORMATION, descriptor.data(), size, &size))
            descriptor.clear();
        return descriptor;
    };
    const std::vector<BYTE> made = accessList(files.replaced);
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(accessList(files.replacement), made);

    PSECURITY_DESCRIPTOR own = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;WD)", SDDL_REVISION_1,
                                                                     &own, nullptr));
    const BOOL given = SetFileSecurityW(files.replaced.c_str(), DACL_SECURITY_INFORMATION, own);
    LocalFree(own);
    ASSERT_TRUE(given);
    EXPECT_NE(accessList(files.replaced), made);

    WIN32_FIND_STREAM_DATA stream{};
    EXPECT_EQ(FindFirstStreamW(files.replacement.c_str(), FindStreamInfoStandard, &stream, 0),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HANDLE_EOF));
}

// A copy renamed over a file with nothing of its own is given that file's creation time through
// FILE_BASIC_INFO with every other field zero, which leaves those as they are: the attributes
// and the other times stay the copy's own. Wine differs: it answers success and keeps the
// creation time it had (its Unix file system has none to set); Windows sets the one given.
TEST(WindowsRules, ABasicInfoOfZerosChangesOnlyTheCreationTimeItGives) {
    Pair files;
    ASSERT_TRUE(SetFileAttributesW(files.replacement.c_str(), FILE_ATTRIBUTE_HIDDEN));
    const ScopedFile file(CreateFileW(files.replacement.c_str(), GENERIC_WRITE | GENERIC_READ, kShareAll,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    FILE_BASIC_INFO before{};
    ASSERT_TRUE(GetFileInformationByHandleEx(file.get(), FileBasicInfo, &before, sizeof(before)));
    FILE_BASIC_INFO created{};
    created.CreationTime.QuadPart = before.CreationTime.QuadPart - 10'000'000LL * 86'400 * 30; // a month
    ASSERT_TRUE(SetFileInformationByHandle(file.get(), FileBasicInfo, &created, sizeof(created)));
    FILE_BASIC_INFO after{};
    ASSERT_TRUE(GetFileInformationByHandleEx(file.get(), FileBasicInfo, &after, sizeof(after)));
    EXPECT_EQ(after.FileAttributes, before.FileAttributes);
    EXPECT_EQ(after.LastWriteTime.QuadPart, before.LastWriteTime.QuadPart);
    EXPECT_EQ(after.CreationTime.QuadPart, before.CreationTime.QuadPart)
        << "Windows: " << created.CreationTime.QuadPart;
}

// The link guard refuses a path with FILE_ATTRIBUTE_REPARSE_POINT on the way (a symbolic link,
// a junction, a mount point), and the clear-up leaves links alone; a hard link carries no
// attribute of its own and is no link to either. Wine differs: CreateSymbolicLinkW answers
// success and makes nothing, so link refusal is tried through a seam.
TEST(WindowsRules, OnlyASymbolicLinkIsMarkedAsAReparsePointAndWineMakesNone) {
    Pair files;
    const std::wstring symbolic = files.folder / L"symbolic.cfg";
    EXPECT_NE(CreateSymbolicLinkW(symbolic.c_str(), files.replaced.c_str(), 0), 0);
    EXPECT_EQ(GetFileAttributesW(symbolic.c_str()), INVALID_FILE_ATTRIBUTES);

    const std::wstring hard = files.folder / L"hard.cfg";
    ASSERT_EQ(Answer(CreateHardLinkW(hard.c_str(), files.replaced.c_str(), nullptr)), 0u);
    EXPECT_EQ(GetFileAttributesW(hard.c_str()), GetFileAttributesW(files.replaced.c_str()));
    EXPECT_EQ(GetFileAttributesW(hard.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
}

// The look at the processes asks each one's image name by its id (NtQuerySystemInformation's
// SystemProcessIdInformation, class 88), which opens no process, so that an ordinary user reads
// other users' processes. Wine differs: Windows answers with the image name in NT form (psutil
// reads it so since its pull request #1677); Wine 8 has no such class, and the look then opens
// each process as before.
TEST(WindowsRules, AProcessImageNameByIdIsAnInvalidInformationClass) {
    struct SystemProcessIdInformation {
        HANDLE processId;
        UNICODE_STRING imageName;
    };
    using QueryFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    ASSERT_NE(query, nullptr);
    std::vector<wchar_t> name(MAX_PATH * 4);
    SystemProcessIdInformation info{};
    info.processId = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentProcessId()));
    info.imageName.Buffer = name.data();
    info.imageName.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    constexpr ULONG kSystemProcessIdInformation = 88;
    constexpr LONG kInvalidInfoClass = static_cast<LONG>(0xC0000003); // STATUS_INVALID_INFO_CLASS
    EXPECT_EQ(query(kSystemProcessIdInformation, &info, sizeof(info), nullptr), kInvalidInfoClass);
    EXPECT_EQ(info.imageName.Length, 0u);
}

// An image name in NT form begins with the NT name of its volume's device, which
// QueryDosDeviceW gives for the drive letter; the rest is the path after the drive letter. The
// look turns names by id into paths with a drive letter so. Wine keeps it (shown with this
// process's own image name, in both forms).
TEST(WindowsRules, AnNtNameBeginsWithTheDeviceItsDriveLetterStandsFor) {
    wchar_t buffer[MAX_PATH * 4];
    DWORD size = MAX_PATH * 4;
    ASSERT_TRUE(QueryFullProcessImageNameW(GetCurrentProcess(), 0, buffer, &size));
    const std::wstring path(buffer, size);
    size = MAX_PATH * 4;
    ASSERT_TRUE(QueryFullProcessImageNameW(GetCurrentProcess(), PROCESS_NAME_NATIVE, buffer, &size));
    const std::wstring native(buffer, size);
    ASSERT_EQ(path[1], L':');
    ASSERT_GT(QueryDosDeviceW(path.substr(0, 2).c_str(), buffer, MAX_PATH * 4), 0u);
    const std::wstring device = buffer;
    EXPECT_EQ(device.rfind(L"\\Device\\", 0), 0u) << std::string(device.begin(), device.end());
    EXPECT_EQ(native, device + path.substr(2));
}

// An image path in 8.3 form is made long by GetLongPathNameW before the look compares it. Wine
// keeps the rule with short names of its own: where Windows (on a volume that makes them) names
// "MicroStation" MICROS~1, Wine names it with a hash, the same for the same name.
TEST(WindowsRules, AShortNameIsMadeLongAgain) {
    const TempFolder temp;
    const std::wstring folder = temp / L"MicroStation";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    wchar_t buffer[MAX_PATH * 4];
    ASSERT_GT(GetShortPathNameW(folder.c_str(), buffer, MAX_PATH * 4), 0u);
    const std::wstring shortPath = buffer;
    const std::wstring shortName = shortPath.substr(shortPath.rfind(L'\\') + 1);
    EXPECT_EQ(shortName.size(), 8u);
    EXPECT_EQ(shortName.find(L"MICR~"), 0u) << std::string(shortName.begin(), shortName.end());
    ASSERT_GT(GetLongPathNameW(shortPath.c_str(), buffer, MAX_PATH * 4), 0u);
    EXPECT_EQ(std::wstring(buffer), folder);
    EXPECT_EQ(GetLongPathNameW((temp / L"MICROS~1").c_str(), buffer, MAX_PATH * 4), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Beside its access list a file may carry, in its system list, an integrity label, resource
// attributes and a central access policy's scope; a handle opened with READ_CONTROL reads all
// three, and the engine takes a destination with any of its own for one with something to keep.
// Wine differs: it answers the three with a descriptor that has no system list, and refuses to
// give a file a label (as root, 5), so the engine's test feeds them through its security seam.
TEST(WindowsRules, WhatLivesBesideTheAccessListIsReadWithReadControlAndWineKeepsNone) {
    Pair files;
    const ScopedFile file(
        CreateFileW(files.replaced.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    std::vector<BYTE> descriptor(1024);
    DWORD size = 0;
    ASSERT_TRUE(GetKernelObjectSecurity(
        file.get(), LABEL_SECURITY_INFORMATION | ATTRIBUTE_SECURITY_INFORMATION | SCOPE_SECURITY_INFORMATION,
        descriptor.data(), static_cast<DWORD>(descriptor.size()), &size))
        << GetLastError();
    const auto* header = reinterpret_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(descriptor.data());
    EXPECT_EQ(header->Control & SE_SACL_PRESENT, 0) << "Wine keeps no system list";

    PSECURITY_DESCRIPTOR label = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"S:(ML;;NW;;;LW)", SDDL_REVISION_1,
                                                                     &label, nullptr));
    EXPECT_EQ(Answer(SetFileSecurityW(files.replaced.c_str(), LABEL_SECURITY_INFORMATION, label)),
              static_cast<DWORD>(ERROR_ACCESS_DENIED))
        << "Windows lets the file's owner give it a label at or below its own level";
    LocalFree(label);
}
