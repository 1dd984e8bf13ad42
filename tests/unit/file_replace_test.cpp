#include "common/file_replace.h"

#include "support/brief_file_hold.h"
#include "support/import_patch.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <psapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

using file_replace::CopyWhole;
using file_replace::Result;
using file_replace::Step;

namespace {

constexpr char kOld[] = "# the destination's own bytes\r\n";
constexpr char kNew[] = "# the source's bytes, longer than the old ones\r\nKEY = new\r\n";

// The step at which a copy starts to take its destination's place: an existing destination
// checked free to be replaced, or a new file's rename into its name.
bool TakesAPlace(Step step) {
    return step == Step::FreeToReplace || step == Step::RenameNewFile;
}

// A source and a destination in two folders, so that a copy made in the wrong one shows.
struct Folders {
    Folders() {
        CreateDirectoryW(from().c_str(), nullptr);
        CreateDirectoryW(to().c_str(), nullptr);
        WriteBytes(source, kNew);
        WriteBytes(destination, kOld);
    }
    std::wstring from() const { return root / L"from"; }
    std::wstring to() const { return root / L"to"; }
    // Where a copy written in place keeps the old bytes; made by the copy when it needs it.
    std::wstring keep() const { return root / L"keep"; }

    // Anything in the three folders besides the two files.
    std::vector<std::wstring> Leftovers() const {
        std::vector<std::wstring> left;
        std::error_code ignored;
        for (const std::wstring& folder : {from(), to(), keep()})
            for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
                const std::wstring name = entry.path().filename().wstring();
                if (name != L"source.cfg" && name != L"destination.cfg")
                    left.push_back(name);
            }
        return left;
    }

    TempFolder root;
    std::wstring source = from() + L"\\source.cfg";
    std::wstring destination = to() + L"\\destination.cfg";
};

std::wstring FolderOf(const std::wstring& path) {
    return path.substr(0, path.find_last_of(L'\\'));
}

// Answers a step with a sharing violation until the hold has lasted holdMs.
StepFaults::Answer HeldAt(Step held, ULONGLONG holdMs) {
    auto since = std::make_shared<ULONGLONG>(0);
    return [=](Step step, const std::wstring&) -> DWORD {
        if (step != held)
            return 0;
        if (*since == 0)
            *since = GetTickCount64();
        return GetTickCount64() - *since < holdMs ? ERROR_SHARING_VIOLATION : 0;
    };
}

// A file's identity on its volume: it stays with the file when the file is renamed.
struct FileId {
    DWORD volume = 0, high = 0, low = 0;
    bool operator==(const FileId& other) const {
        return volume == other.volume && high == other.high && low == other.low;
    }
    bool operator!=(const FileId& other) const { return !(*this == other); }
};

FileId IdOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return {};
    return {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

FileId IdOf(const std::wstring& path) {
    const ScopedFile file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    return file ? IdOf(file.get()) : FileId{};
}

// Sees every FlushFileBuffers call the copy engine makes, whatever its step seam reports: the
// entry in this test program's import table is pointed at a recorder for the life of the
// object. Each call records which file it flushed and how many replaces the seam had seen by
// the time the flush was done.
class FlushWatch {
  public:
    struct Flush {
        FileId file;
        // Read through the iterator find_if returns, which cppcheck does not follow.
        // cppcheck-suppress unusedStructMember
        int replacesByThen;
    };

    explicit FlushWatch(const StepFaults& steps) {
        steps_ = &steps;
        flushes_.clear();
        patch_ = std::make_unique<ImportPatch>("FlushFileBuffers", reinterpret_cast<void*>(&Recorded));
        original_ = patch_->original<FlushFn>();
    }
    ~FlushWatch() {
        patch_.reset();
        steps_ = nullptr;
    }
    FlushWatch(const FlushWatch&) = delete;
    FlushWatch& operator=(const FlushWatch&) = delete;

    bool watching() const { return patch_->patched(); }
    const std::vector<Flush>& flushes() const { return flushes_; }

  private:
    using FlushFn = BOOL(WINAPI*)(HANDLE);

    static BOOL WINAPI Recorded(HANDLE file) {
        const BOOL flushed = original_(file);
        const DWORD error = GetLastError();
        flushes_.push_back(
            {IdOf(file),
             steps_ ? steps_->Count(Step::FreeToReplace) + steps_->Count(Step::RenameNewFile) : -1});
        SetLastError(error);
        return flushed;
    }

    std::unique_ptr<ImportPatch> patch_;
    static inline FlushFn original_ = nullptr;
    static inline const StepFaults* steps_ = nullptr;
    static inline std::vector<Flush> flushes_;
};

} // namespace

TEST(FileReplaceTest, FlushesTheWholeCopyBesideTheDestinationBeforeItTakesItsPlace) {
    Folders f;
    StepFaults steps;
    ASSERT_TRUE(CopyWhole(f.source, f.destination).ok());
    EXPECT_EQ(ReadBytes(f.destination), kNew);
    EXPECT_EQ(ReadBytes(f.source), kNew);
    EXPECT_TRUE(f.Leftovers().empty());

    int flushed = -1;
    int replaced = -1;
    for (size_t i = 0; i < steps.seen().size(); ++i) {
        const StepFaults::Seen& seen = steps.seen()[i];
        if (seen.step == Step::CreateTemp) {
            EXPECT_EQ(seen.path, f.to()) << "temporary files belong beside the destination";
        }
        if (seen.step == Step::WriteTemp) {
            EXPECT_EQ(FolderOf(seen.path), f.to());
        }
        if (seen.step == Step::FlushTemp)
            flushed = static_cast<int>(i);
        if (seen.step == Step::FreeToReplace)
            replaced = static_cast<int>(i);
    }
    ASSERT_GE(flushed, 0);
    EXPECT_GT(replaced, flushed) << "the copy is on disk before it replaces anything";
    EXPECT_EQ(steps.Count(Step::OpenInPlace), 0);
}

// The seam above says when the engine means to flush; the platform's own call says it did. The
// file that took the destination's place was flushed to disk before anything was replaced.
TEST(FileReplaceTest, TheFileThatTakesTheDestinationsPlaceWasFlushedBeforeTheReplace) {
    for (const bool replacing : {true, false}) {
        SCOPED_TRACE(replacing ? "replacing the destination" : "a new destination");
        Folders f;
        if (!replacing)
            DeleteFileW(f.destination.c_str());
        StepFaults steps;
        std::vector<FlushWatch::Flush> flushes;
        {
            FlushWatch watch(steps);
            ASSERT_TRUE(watch.watching()) << "FlushFileBuffers is not among this program's imports";
            ASSERT_TRUE(CopyWhole(f.source, f.destination).ok());
            flushes = watch.flushes();
        }
        // Renamed into place, the flushed temporary file is the destination now.
        const FileId destination = IdOf(f.destination);
        ASSERT_NE(destination, FileId{});
        const auto flush = std::find_if(flushes.begin(), flushes.end(), [&](const FlushWatch::Flush& seen) {
            return seen.file == destination;
        });
        ASSERT_NE(flush, flushes.end()) << "the copy in the destination's place was never flushed";
        EXPECT_EQ(flush->replacesByThen, 0) << "flushed only after it had replaced the destination";
    }
}

namespace {

// Records, in order, the renames and flushes this program asks of the system: every
// MoveFileExW and ReplaceFileW that succeeds (a ReplaceFileW as a rename onto the replaced
// file's name), every rename by handle (SetFileInformationByHandle with a rename class, with
// the handle it was given, answered or not) and every FlushFileBuffers, by the identity of what
// it flushed.
class RenamesAndFlushes {
  public:
    struct Call {
        bool flush;
        FileId flushed;  // a flush: the file or folder
        std::wstring to; // a rename: the name it asked for
        HANDLE handle;   // a rename by handle: the handle; nullptr for MoveFileExW
    };

    RenamesAndFlushes()
        : moves_("MoveFileExW", reinterpret_cast<void*>(&Moved)),
          renames_("SetFileInformationByHandle", reinterpret_cast<void*>(&Renamed)),
          flushes_("FlushFileBuffers", reinterpret_cast<void*>(&Flushed)),
          replaces_("ReplaceFileW", reinterpret_cast<void*>(&Replaced)) {
        move_ = moves_.original<MoveFn>();
        replace_ = replaces_.original<ReplaceFn>();
        rename_ = renames_.original<RenameFn>();
        flush_ = flushes_.original<FlushFn>();
        calls_.clear();
    }
    bool watching() const {
        return moves_.patched() && renames_.patched() && flushes_.patched() && replaces_.patched();
    }
    const std::vector<Call>& calls() const { return calls_; }

    // True when some rename onto path was followed by a flush of one of flushed.
    bool FlushedAfterTheRenameOnto(const std::wstring& path, const std::vector<FileId>& flushed) const {
        bool renamed = false;
        for (const Call& call : calls_) {
            if (!call.flush && call.to == path)
                renamed = true;
            else if (call.flush && renamed && Among(call.flushed, flushed))
                return true;
        }
        return false;
    }
    // True when, after a rename onto first and before one onto then, one of flushed was flushed.
    bool FlushedBetweenTheRenamesOnto(const std::wstring& first, const std::wstring& then,
                                      const std::vector<FileId>& flushed) const {
        bool renamed = false;
        for (const Call& call : calls_) {
            if (!call.flush && call.to == first)
                renamed = true;
            else if (!call.flush && call.to == then)
                return false;
            else if (call.flush && renamed && Among(call.flushed, flushed))
                return true;
        }
        return false;
    }
    bool RenamedOnto(const std::wstring& path) const {
        return std::any_of(calls_.begin(), calls_.end(),
                           [&](const Call& call) { return !call.flush && call.to == path; });
    }

  private:
    // By the index alone: under Wine a handle opened before its file was renamed by name answers
    // volume serial 0 (Windows keeps the volume's).
    static bool Among(const FileId& id, const std::vector<FileId>& ids) {
        return std::any_of(ids.begin(), ids.end(),
                           [&](const FileId& each) { return each.high == id.high && each.low == id.low; });
    }

    using MoveFn = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
    using RenameFn = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
    using FlushFn = BOOL(WINAPI*)(HANDLE);
    using ReplaceFn = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID);

    static BOOL WINAPI Replaced(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
                                LPVOID exclude, LPVOID reserved) {
        const BOOL ok = replace_(replaced, replacement, backup, flags, exclude, reserved);
        const DWORD error = GetLastError();
        if (ok)
            calls_.push_back({false, {}, replaced, nullptr});
        SetLastError(error);
        return ok;
    }
    static BOOL WINAPI Moved(LPCWSTR from, LPCWSTR to, DWORD flags) {
        const BOOL ok = move_(from, to, flags);
        const DWORD error = GetLastError();
        if (ok)
            calls_.push_back({false, {}, to ? to : L"", nullptr});
        SetLastError(error);
        return ok;
    }
    static BOOL WINAPI Renamed(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID data, DWORD size) {
        // FileRenameInfo (3) and FileRenameInfoEx (22) read the same structure.
        if (kind == FileRenameInfo || kind == static_cast<FILE_INFO_BY_HANDLE_CLASS>(22)) {
            const auto* info = static_cast<const FILE_RENAME_INFO*>(data);
            calls_.push_back(
                {false, {}, std::wstring(info->FileName, info->FileNameLength / sizeof(WCHAR)), file});
        }
        return rename_(file, kind, data, size);
    }
    static BOOL WINAPI Flushed(HANDLE file) {
        const BOOL ok = flush_(file);
        const DWORD error = GetLastError();
        calls_.push_back({true, IdOf(file), {}, nullptr});
        SetLastError(error);
        return ok;
    }

    ImportPatch moves_;
    ImportPatch renames_;
    ImportPatch flushes_;
    ImportPatch replaces_;
    static inline MoveFn move_ = nullptr;
    static inline ReplaceFn replace_ = nullptr;
    static inline RenameFn rename_ = nullptr;
    static inline FlushFn flush_ = nullptr;
    static inline std::vector<Call> calls_;
};

FileId FolderIdOf(const std::wstring& folder) {
    const ScopedFile handle(CreateFileW(folder.c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return handle ? IdOf(handle.get()) : FileId{};
}

// The ways a copy takes its destination's place by a rename of its own.
struct RenameWay {
    const char* name;
    bool itsOwn;  // a hidden destination: the way through a second name
    bool newFile; // no destination yet: a rename into a free name
};
constexpr RenameWay kRenameWays[] = {
    {"nothing of its own", false, false},
    {"something of its own", true, false},
    {"a new file", false, true},
};

void Prepare(const Folders& f, const RenameWay& way) {
    if (way.itsOwn)
        GiveItsOwnAttribute(f.destination);
    if (way.newFile)
        DeleteFileW(f.destination.c_str());
}

} // namespace

// ReplaceFileW renames the old file away and the copy in, two steps that it does not promise
// are on disk, and MOVEFILE_WRITE_THROUGH is documented only for a move made as a copy: on every
// way a copy takes the destination's place, the file in its place is flushed after the rename
// that put it there, which on NTFS commits the rename.
TEST(FileReplaceTest, TheCopyInTheDestinationsPlaceIsOnDiskWhenTheCopyReturns) {
    struct Case {
        const char* name;
        bool itsOwn;
        bool hardLinks;
    };
    for (const Case& c : {Case{"one rename", false, true}, Case{"through a second name", true, true},
                          Case{"no hard links: ReplaceFileW on the destination", true, false}}) {
        SCOPED_TRACE(c.name);
        Folders f;
        if (c.itsOwn)
            GiveItsOwnAttribute(f.destination);
        StepFaults steps([&](Step step, const std::wstring&) -> DWORD {
            return step == Step::LinkOld && !c.hardLinks ? ERROR_NOT_SUPPORTED : 0;
        });
        RenamesAndFlushes calls;
        ASSERT_TRUE(calls.watching());
        ASSERT_TRUE(CopyWhole(f.source, f.destination).ok());
        EXPECT_EQ(ReadBytes(f.destination), kNew);
        EXPECT_TRUE(f.Leftovers().empty());
        EXPECT_EQ(steps.Count(Step::LinkOld) > 0, c.itsOwn);
        EXPECT_TRUE(calls.FlushedAfterTheRenameOnto(f.destination, {IdOf(f.destination)}))
            << "the file in the destination's place was not flushed after its rename";
        if (c.itsOwn && c.hardLinks) {
            // ReplaceFileW may write the copy again (encrypted or compressed like the file it
            // replaces): it is flushed once more between that and its last rename.
            const auto link =
                std::find_if(steps.seen().begin(), steps.seen().end(),
                             [](const StepFaults::Seen& seen) { return seen.step == Step::ReplaceLink; });
            ASSERT_NE(link, steps.seen().end());
            EXPECT_TRUE(calls.FlushedBetweenTheRenamesOnto(link->path, f.destination, {IdOf(f.destination)}))
                << "not flushed between ReplaceFileW and the last rename";
        }
    }
}

// The one rename over a destination with nothing of its own, and a new file's rename, go through
// the handle that made the copy, which may rename and write it: nothing is opened again, so a
// refused open (the copy's new access list refusing writes, a scanner holding it without sharing
// them) changes nothing, and the rename is flushed through that handle.
TEST(FileReplaceTest, TheOneRenameAndANewFilesGoThroughTheHandleThatMadeTheCopy) {
    for (const RenameWay& way : {kRenameWays[0], kRenameWays[2]}) {
        SCOPED_TRACE(way.name);
        Folders f;
        Prepare(f, way);
        StepFaults steps([](Step step, const std::wstring&) -> DWORD {
            return step == Step::OpenToRename ? ERROR_ACCESS_DENIED : 0;
        });
        RenamesAndFlushes calls;
        ASSERT_TRUE(calls.watching());
        const Result result = CopyWhole(f.source, f.destination);
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(ReadBytes(f.destination), kNew);
        EXPECT_EQ(steps.Count(Step::OpenToRename), 0) << "the copy was opened again for its rename";
        EXPECT_TRUE(std::any_of(calls.calls().begin(), calls.calls().end(),
                                [&](const RenamesAndFlushes::Call& call) {
                                    return !call.flush && call.handle && call.to == f.destination;
                                }))
            << "renamed by name";
        EXPECT_TRUE(calls.FlushedAfterTheRenameOnto(f.destination, {IdOf(f.destination)}));
        EXPECT_TRUE(f.Leftovers().empty());
    }
}

// On the way through a second name, the copy is opened again after ReplaceFileW has put it onto
// that name. Where that open is refused, it is renamed by name, never through an invalid handle
// (which SetFileInformationByHandle would take for this process's own), and its rename is then
// made durable by a flush of the file by name or of its folder.
TEST(FileReplaceTest, ACopyThatCannotBeOpenedToBeRenamedIsFlushedByNameOrFolder) {
    const RenameWay& way = kRenameWays[1];
    Folders f;
    Prepare(f, way);
    StepFaults steps([&](Step step, const std::wstring& path) -> DWORD {
        return step == Step::OpenToRename && path != f.to() ? ERROR_ACCESS_DENIED : 0;
    });
    RenamesAndFlushes calls;
    ASSERT_TRUE(calls.watching());
    const Result result = CopyWhole(f.source, f.destination);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(ReadBytes(f.destination), kNew);
    EXPECT_TRUE(f.Leftovers().empty());
    EXPECT_GT(steps.Count(Step::OpenToRename), 0);
    for (const RenamesAndFlushes::Call& call : calls.calls())
        EXPECT_NE(call.handle, INVALID_HANDLE_VALUE) << "a rename through an invalid handle";
    EXPECT_TRUE(calls.FlushedAfterTheRenameOnto(f.destination, {IdOf(f.destination), FolderIdOf(f.to())}))
        << "the rename into the destination's place was not flushed";
}

// Where neither the copy nor its folder can be opened for a flush, the copy fails before its
// rename: a rename that nothing makes durable is not made.
TEST(FileReplaceTest, ARenameThatNoFlushCouldFollowIsNotMade) {
    Folders f;
    Prepare(f, kRenameWays[1]);
    StepFaults steps([&](Step step, const std::wstring& path) -> DWORD {
        return step == Step::OpenToRename ? (path == f.to() ? ERROR_WRITE_PROTECT : ERROR_ACCESS_DENIED) : 0;
    });
    RenamesAndFlushes calls;
    ASSERT_TRUE(calls.watching());
    EXPECT_EQ(CopyWhole(f.source, f.destination).error, static_cast<DWORD>(ERROR_ACCESS_DENIED))
        << "the copy's own reason";
    EXPECT_FALSE(calls.RenamedOnto(f.destination));
    EXPECT_EQ(ReadBytes(f.destination), kOld);
    EXPECT_TRUE(f.Leftovers().empty());
}

// A brief hold on the copy when it is opened again to be renamed is waited out like every other:
// the rename is then made through that handle, and flushed through it.
TEST(FileReplaceTest, ABriefHoldOnTheCopyBeforeItsRenameIsWaitedOut) {
    Folders f;
    Prepare(f, kRenameWays[1]);
    // The copy held, not its folder: a rename by name through the folder would do without it.
    const StepFaults::Answer held = HeldAt(Step::OpenToRename, 150);
    StepFaults steps(
        [&](Step step, const std::wstring& path) { return path == f.to() ? 0 : held(step, path); });
    RenamesAndFlushes calls;
    ASSERT_TRUE(calls.watching());
    ASSERT_TRUE(CopyWhole(f.source, f.destination).ok());
    EXPECT_EQ(ReadBytes(f.destination), kNew);
    EXPECT_TRUE(std::any_of(calls.calls().begin(), calls.calls().end(),
                            [&](const RenamesAndFlushes::Call& call) {
                                return call.handle && call.handle != INVALID_HANDLE_VALUE &&
                                       call.to == f.destination;
                            }))
        << "renamed by name: the hold was not waited out";
    EXPECT_TRUE(calls.FlushedAfterTheRenameOnto(f.destination, {IdOf(f.destination)}));
}

// On the way through a second name, a holder met by the last rename sends the copy back under its
// own name, for a replace of the destination itself. That move is a rename like any other: a
// brief hold on it is waited out, and it is flushed. Where it fails, the holder is still the
// copy's cause, and the move back's reason comes with it; the destination is as it was.
TEST(FileReplaceTest, TheCopysWayBackFromAHolderIsWaitedOutFlushedAndToldWithItsCause) {
    struct Case {
        const char* name;
        DWORD moveBack;  // the move back's answer
        ULONGLONG forMs; // for how long; ~0ull: always
        bool ok;
    };
    const Case cases[] = {
        {"the move back held for a moment", ERROR_SHARING_VIOLATION, 150, true},
        {"the move back fails", ERROR_WRITE_FAULT, ~0ull, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folders f;
        GiveItsOwnAttribute(f.destination);
        ULONGLONG since = 0;
        StepFaults steps([&](Step step, const std::wstring&) -> DWORD {
            if (step == Step::LastRename)
                return ERROR_ACCESS_DENIED; // a holder that shares deletion, where no POSIX rename is
            if (step != Step::CopyBack)
                return 0;
            if (since == 0)
                since = GetTickCount64();
            return GetTickCount64() - since < c.forMs ? c.moveBack : 0;
        });
        RenamesAndFlushes calls;
        ASSERT_TRUE(calls.watching());
        const Result result = CopyWhole(f.source, f.destination);
        const auto back =
            std::find_if(steps.seen().begin(), steps.seen().end(),
                         [](const StepFaults::Seen& seen) { return seen.step == Step::CopyBack; });
        ASSERT_NE(back, steps.seen().end());
        EXPECT_TRUE(result.destinationWhole);
        EXPECT_TRUE(f.Leftovers().empty());
        if (c.ok) {
            EXPECT_TRUE(result.ok()) << result.error;
            EXPECT_EQ(ReadBytes(f.destination), kNew);
            EXPECT_GT(steps.Count(Step::MoveReplacement), 0) << "replaced itself, for the holder";
            // The copy moved back is the file that then took the destination's place.
            EXPECT_TRUE(calls.FlushedBetweenTheRenamesOnto(back->path, f.destination, {IdOf(f.destination)}))
                << "the move back was not flushed";
        } else {
            EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "the holder, the cause";
            EXPECT_EQ(result.undoError, c.moveBack);
            EXPECT_EQ(ReadBytes(f.destination), kOld);
        }
    }
}

TEST(FileReplaceTest, CreatesAMissingDestinationAndLeavesAFolderAlone) {
    Folders f;
    DeleteFileW(f.destination.c_str());
    ASSERT_TRUE(CopyWhole(f.source, f.destination).ok());
    EXPECT_EQ(ReadBytes(f.destination), kNew);

    const std::wstring folder = f.to() + L"\\a folder";
    CreateDirectoryW(folder.c_str(), nullptr);
    EXPECT_EQ(CopyWhole(f.source, folder).error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(FileReplaceTest, TheReplacedFileKeepsItsAttributes) {
    Folders f;
    SetFileAttributesW(f.destination.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    if (!(GetFileAttributesW(f.destination.c_str()) & FILE_ATTRIBUTE_HIDDEN))
        GTEST_SKIP() << "this file system keeps no hidden attribute";
    ASSERT_TRUE(CopyWhole(f.source, f.destination).ok());
    EXPECT_EQ(ReadBytes(f.destination), kNew);
    EXPECT_TRUE(GetFileAttributesW(f.destination.c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

// A destination with nothing of its own is simply renamed over, as a new file takes the access
// list of its folder; one with something to keep (an attribute, an access list of its own) takes
// the way through a second name and ReplaceFileW, which carries it over.
TEST(FileReplaceTest, OnlyADestinationWithSomethingOfItsOwnTakesTheWayThroughASecondName) {
    struct Case {
        const char* name;
        const wchar_t* access; // an access list given to the destination, as SDDL
        bool hidden;
        bool secondName;
    };
    const Case cases[] = {
        {"nothing of its own", nullptr, false, false},
        {"hidden", nullptr, true, true},
        {"its own access list", L"D:P(A;;FA;;;WD)", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folders f;
        if (c.hidden)
            GiveItsOwnAttribute(f.destination);
        if (c.access) {
            PSECURITY_DESCRIPTOR descriptor = nullptr;
            ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.access, SDDL_REVISION_1,
                                                                             &descriptor, nullptr));
            const BOOL given = SetFileSecurityW(f.destination.c_str(), DACL_SECURITY_INFORMATION, descriptor);
            LocalFree(descriptor);
            ASSERT_TRUE(given) << GetLastError();
        }
        StepFaults steps;
        ASSERT_TRUE(CopyWhole(f.source, f.destination).ok());
        EXPECT_EQ(ReadBytes(f.destination), kNew);
        EXPECT_EQ(steps.Count(Step::LinkOld) > 0, c.secondName);
        EXPECT_EQ((GetFileAttributesW(f.destination.c_str()) & FILE_ATTRIBUTE_HIDDEN) != 0, c.hidden);
        EXPECT_TRUE(f.Leftovers().empty());
    }
}

namespace {

// Answers the engine's reads of the label, resource attributes and scope of a file as the case
// says, for the life of the object: Wine keeps none on a file, and refuses to set a label. The
// access list is read from the system as ever.
class SecurityBeside {
  public:
    SecurityBeside(const wchar_t* sddl, DWORD error) : previous_(Answer(sddl, error)) {}
    ~SecurityBeside() { file_replace::SetSecurityReader(previous_); }
    SecurityBeside(const SecurityBeside&) = delete;
    SecurityBeside& operator=(const SecurityBeside&) = delete;

  private:
    // Sets what Read answers and puts it in the engine's place; the reader it replaced.
    static file_replace::SecurityReader Answer(const wchar_t* sddl, DWORD error) {
        sddl_ = sddl;
        error_ = error;
        return file_replace::SetSecurityReader(&Read);
    }
    static BOOL WINAPI Read(HANDLE file, SECURITY_INFORMATION parts, PSECURITY_DESCRIPTOR out, DWORD size,
                            LPDWORD needed) {
        constexpr SECURITY_INFORMATION kBeside =
            LABEL_SECURITY_INFORMATION | ATTRIBUTE_SECURITY_INFORMATION | SCOPE_SECURITY_INFORMATION;
        if (!(parts & kBeside))
            return GetKernelObjectSecurity(file, parts, out, size, needed);
        // All three, in one read: resource attributes and scopes are entries of the system list as
        // a label is (Wine's SDDL parser makes neither, so the label stands for them here).
        EXPECT_EQ(parts, kBeside);
        if (error_) {
            SetLastError(error_);
            return FALSE;
        }
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ULONG length = 0;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl_, SDDL_REVISION_1, &descriptor,
                                                                  &length))
            return FALSE;
        *needed = length;
        const bool fits = length <= size;
        if (fits)
            std::memcpy(out, descriptor, length);
        LocalFree(descriptor);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return fits;
    }

    file_replace::SecurityReader previous_;
    static inline const wchar_t* sddl_ = nullptr;
    static inline DWORD error_ = 0;
};

// Adds attributes to what the engine reads of its own copies (zrv*.tmp) through
// GetFileInformationByHandleEx, as a folder marked for encryption or compression gives a new
// file: Wine makes neither.
class CopyAttributes {
  public:
    explicit CopyAttributes(DWORD added)
        : patch_("GetFileInformationByHandleEx", reinterpret_cast<void*>(&Read)) {
        added_ = added;
        original_ = patch_.original<ReadFn>();
    }
    bool patched() const { return patch_.patched(); }

  private:
    using ReadFn = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
    static BOOL WINAPI Read(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID data, DWORD size) {
        if (!original_(file, kind, data, size))
            return FALSE;
        wchar_t path[MAX_PATH] = {};
        const DWORD got = GetFinalPathNameByHandleW(file, path, MAX_PATH, FILE_NAME_NORMALIZED);
        const std::wstring name =
            got && got < MAX_PATH ? std::filesystem::path(path).filename().wstring() : L"";
        if (kind == FileBasicInfo && name.rfind(L"zrv", 0) == 0)
            static_cast<FILE_BASIC_INFO*>(data)->FileAttributes |= added_;
        return TRUE;
    }
    ImportPatch patch_;
    static inline ReadFn original_ = nullptr;
    static inline DWORD added_ = 0;
};

} // namespace

// A plain rename over the destination drops what lives beside its access list (an integrity
// label, resource attributes, a central access policy's scope), which ReplaceFileW keeps: a
// destination given any of these itself takes the way through a second name. An inherited one
// the copy gets from the folder too, and a system that does not know those parts refuses them
// (ERROR_INVALID_PARAMETER, ERROR_NOT_SUPPORTED): none. Unread for another reason, it may have
// some.
TEST(FileReplaceTest, ADestinationWithSecurityBesideItsAccessListTakesTheWayThroughASecondName) {
    struct Case {
        const char* name;
        const wchar_t* sddl;
        DWORD error;
        bool secondName;
    };
    const Case cases[] = {
        {"nothing beside", L"S:", 0, false},
        {"an integrity label of its own", L"S:(ML;;NW;;;LW)", 0, true},
        {"an inherited integrity label", L"S:(ML;ID;NW;;;LW)", 0, false},
        {"the parts refused as an invalid parameter", nullptr, ERROR_INVALID_PARAMETER, false},
        {"the parts not supported", nullptr, ERROR_NOT_SUPPORTED, false},
        {"the parts unreadable", nullptr, ERROR_ACCESS_DENIED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folders f;
        const SecurityBeside beside(c.sddl, c.error);
        StepFaults steps;
        ASSERT_TRUE(CopyWhole(f.source, f.destination).ok());
        EXPECT_EQ(ReadBytes(f.destination), kNew);
        EXPECT_EQ(steps.Count(Step::LinkOld) > 0, c.secondName);
        EXPECT_TRUE(f.Leftovers().empty());
    }
}

// A copy made encrypted or compressed (its folder marked so) would put an encrypted or compressed
// file where a plain one stood, readable by the switching account alone when encrypted: it takes
// the way through ReplaceFileW, which keeps the destination as it was.
TEST(FileReplaceTest, AnEncryptedOrCompressedCopyTakesTheWayThroughASecondName) {
    struct Case {
        const char* name;
        DWORD attribute;
    };
    for (const Case& c :
         {Case{"encrypted", FILE_ATTRIBUTE_ENCRYPTED}, Case{"compressed", FILE_ATTRIBUTE_COMPRESSED}}) {
        SCOPED_TRACE(c.name);
        Folders f;
        const CopyAttributes copy(c.attribute);
        ASSERT_TRUE(copy.patched());
        StepFaults steps;
        ASSERT_TRUE(CopyWhole(f.source, f.destination).ok());
        EXPECT_EQ(ReadBytes(f.destination), kNew);
        EXPECT_GT(steps.Count(Step::LinkOld), 0) << "renamed over the plain destination";
        EXPECT_TRUE(f.Leftovers().empty());
    }
}

TEST(FileReplaceTest, AReadOnlyDestinationFailsAtOnce) {
    Folders f;
    SetFileAttributesW(f.destination.c_str(), FILE_ATTRIBUTE_READONLY);
    const ULONGLONG started = GetTickCount64();
    EXPECT_EQ(CopyWhole(f.source, f.destination).error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_LT(GetTickCount64() - started, 200u) << "no waiting for a hold that is not one";
    EXPECT_EQ(ReadBytes(f.destination), kOld);
}

// Access denied is never waited on: it answers the file's rights, a rename by name over a file
// that another program holds open, and an open of a file whose deletion waits; the engine tells
// them apart by the way it tries next.
TEST(FileReplaceTest, TellsABriefHoldFromARealRefusal) {
    struct Case {
        DWORD error;
        bool brief;
    };
    for (const Case& c : {Case{ERROR_SHARING_VIOLATION, true}, Case{ERROR_LOCK_VIOLATION, true},
                          Case{ERROR_UNABLE_TO_REMOVE_REPLACED, true}, Case{ERROR_ACCESS_DENIED, false},
                          Case{ERROR_FILE_NOT_FOUND, false}, Case{ERROR_DISK_FULL, false}, Case{0, false}}) {
        EXPECT_EQ(file_replace::IsBriefHold(c.error), c.brief) << c.error;
    }
}

// A file that another program holds for a moment is waited for, at every step that opens or
// replaces one, and for no longer than the wait.
TEST(FileReplaceTest, WaitsOutABriefHoldAtEveryStep) {
    for (Step step : {Step::OpenSource, Step::CreateTemp, Step::FreeToReplace}) {
        SCOPED_TRACE(static_cast<int>(step));
        Folders f;
        StepFaults faults(HeldAt(step, 150));
        const Result result = CopyWhole(f.source, f.destination);
        EXPECT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(ReadBytes(f.destination), kNew);
        EXPECT_TRUE(f.Leftovers().empty());
    }
}

TEST(FileReplaceTest, AHoldLongerThanTheWaitFailsWithTheSystemsReason) {
    for (Step step : {Step::OpenSource, Step::CreateTemp, Step::FreeToReplace}) {
        SCOPED_TRACE(static_cast<int>(step));
        Folders f;
        StepFaults faults(HeldAt(step, 60000));
        const ULONGLONG started = GetTickCount64();
        const Result result = CopyWhole(f.source, f.destination);
        const ULONGLONG took = GetTickCount64() - started;
        EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_GE(took, file_replace::kBusyWaitMs - 50);
        EXPECT_LT(took, 1500u);
        EXPECT_EQ(ReadBytes(f.destination), kOld);
        EXPECT_TRUE(f.Leftovers().empty());
    }
}

// Held for real by another thread without sharing, as a scanner holds a file: the source
// is opened, and the destination replaced, once it lets go.
TEST(FileReplaceTest, WaitsForARealHoldOnTheSourceOrTheDestination) {
    for (bool holdSource : {true, false}) {
        SCOPED_TRACE(holdSource ? "source" : "destination");
        Folders f;
        Result result;
        {
            BriefFileHold hold(holdSource ? f.source : f.destination, 150);
            ASSERT_TRUE(hold.held());
            result = CopyWhole(f.source, f.destination);
        }
        EXPECT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(ReadBytes(f.destination), kNew);
        EXPECT_TRUE(f.Leftovers().empty())
            << (f.Leftovers().empty() ? std::string() : std::filesystem::path(f.Leftovers()[0]).string());
    }
}

struct RightsCase {
    const char* name;
    std::vector<Step> denied; // answered with access denied every time
    bool destinationExists;
    DWORD error;         // expected
    const char* content; // of the destination afterwards; nullptr: absent
    bool writtenInPlace;
};

void PrintTo(const RightsCase& c, std::ostream* out) {
    *out << c.name;
}

class RightsTest : public ::testing::TestWithParam<RightsCase> {};

// On a locked-down workstation a user may be allowed to write a configuration file but not
// to create or rename files in its folder: the copy is then written into the file itself.
TEST_P(RightsTest, WritesInPlaceOnlyWhereTheUserMayWriteTheFileButNothingBesideIt) {
    const RightsCase& c = GetParam();
    Folders f;
    if (!c.destinationExists)
        DeleteFileW(f.destination.c_str());
    StepFaults faults([&](Step step, const std::wstring&) -> DWORD {
        for (Step denied : c.denied)
            if (step == denied)
                return ERROR_ACCESS_DENIED;
        return 0;
    });
    const Result result = CopyWhole(f.source, f.destination, f.keep());
    EXPECT_EQ(result.error, c.error);
    EXPECT_TRUE(result.destinationWhole);
    if (c.content) {
        EXPECT_EQ(ReadBytes(f.destination), c.content);
    } else {
        EXPECT_FALSE(Exists(f.destination));
    }
    EXPECT_EQ(faults.Count(Step::WriteInPlace) > 0, c.writtenInPlace);
    EXPECT_TRUE(f.Leftovers().empty());
    EXPECT_EQ(ReadBytes(f.source), kNew);
}

INSTANTIATE_TEST_SUITE_P(
    Rights, RightsTest,
    ::testing::Values(RightsCase{"NoRightToCreateBesideIt", {Step::CreateTemp}, true, 0, kNew, true},
                      RightsCase{"NoRightToReplaceIt", {Step::FreeToReplace}, true, 0, kNew, true},
                      RightsCase{"NoRightToWriteItEither",
                                 {Step::CreateTemp, Step::OpenInPlace},
                                 true,
                                 ERROR_ACCESS_DENIED,
                                 kOld,
                                 false},
                      RightsCase{"ANewFileWithoutTheRightToCreateIt",
                                 {Step::CreateTemp},
                                 false,
                                 ERROR_ACCESS_DENIED,
                                 nullptr,
                                 false}),
    [](const ::testing::TestParamInfo<RightsCase>& info) { return std::string(info.param.name); });

TEST(FileReplaceTest, AFailureThatIsNotAboutRightsIsNotWorkedAround) {
    Folders f;
    StepFaults faults([](Step step, const std::wstring&) -> DWORD {
        return step == Step::FreeToReplace ? ERROR_DISK_FULL : 0;
    });
    EXPECT_EQ(CopyWhole(f.source, f.destination).error, static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(ReadBytes(f.destination), kOld);
    EXPECT_EQ(faults.Count(Step::OpenInPlace), 0);
    EXPECT_TRUE(f.Leftovers().empty());
}

// Written in place, a copy that fails part way puts the old bytes back, and says when even
// that failed, and where they are: the next recovery puts them back from there. Failing
// after more than the old size was written, the put-back must cut the file too.
TEST(FileReplaceTest, AnInPlaceCopyFailingPartWayPutsTheOldBytesBack) {
    for (const int failAtChunk : {2, 8}) {
        for (bool putBackFails : {false, true}) {
            SCOPED_TRACE(std::to_string(failAtChunk) +
                         (putBackFails ? ", put back fails" : ", put back works"));
            Folders f;
            // Several chunks each, so the failure comes after part of the file was written.
            std::string source(700 << 10, 'n');
            std::string old(400 << 10, 'o');
            WriteBytes(f.source, source);
            WriteBytes(f.destination, old);
            Result result;
            {
                StepFaults faults([&](Step step, const std::wstring&) -> DWORD {
                    if (step == Step::CreateTemp)
                        return ERROR_ACCESS_DENIED;
                    if (step == Step::WriteInPlace && faults.Count(Step::WriteInPlace) == failAtChunk)
                        return ERROR_DISK_FULL;
                    if (step == Step::PutBack && putBackFails)
                        return ERROR_WRITE_FAULT;
                    return 0;
                });
                result = CopyWhole(f.source, f.destination, f.keep());
            }
            EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_DISK_FULL));
            EXPECT_EQ(result.destinationWhole, !putBackFails);
            if (putBackFails) {
                EXPECT_EQ(FolderOf(result.aside), f.keep());
                EXPECT_NE(ReadBytes(f.destination), old);
                EXPECT_TRUE(file_replace::RecoverInterrupted(f.keep(), {}, nullptr, {f.destination}).empty());
            }
            EXPECT_EQ(ReadBytes(f.destination), old);
            EXPECT_TRUE(f.Leftovers().empty());
        }
    }
}

// A source shorter than the destination: nothing of the old tail is left behind, whichever
// way the copy goes.
TEST(FileReplaceTest, AShorterSourceLeavesNothingOfTheOldTail) {
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "written in place" : "replaced");
        Folders f;
        WriteBytes(f.source, "short");
        WriteBytes(f.destination, std::string(100 << 10, 'o'));
        StepFaults faults([&](Step step, const std::wstring&) -> DWORD {
            return inPlace && step == Step::CreateTemp ? ERROR_ACCESS_DENIED : 0;
        });
        ASSERT_TRUE(CopyWhole(f.source, f.destination, f.keep()).ok());
        EXPECT_EQ(ReadBytes(f.destination), "short");
        EXPECT_EQ(faults.Count(Step::WriteInPlace) > 0, inPlace);
        EXPECT_TRUE(f.Leftovers().empty());
    }
}

// The old bytes of a copy written in place are in a file on disk before the first byte of the
// copy is written, and never all in memory: a large file costs no more memory than a small one.
// The memory the process uses is sampled at each of the copy's steps and compared with what it
// used just before the copy, not with the peak the system keeps, which cannot be reset (under
// Wine it is Linux's high-water mark) and which earlier tests may have lifted already; and the
// 24 MB destination is written a chunk at a time, so that the test holds none of it either.
TEST(FileReplaceTest, AnInPlaceCopyKeepsTheOldBytesOnDiskNotInMemory) {
    constexpr size_t kOldSize = 24u << 20;
    constexpr SIZE_T kMostGrowth = 8u << 20;
    Folders f;
    {
        // A byte marks each 4 KiB page, numbered from 1; the rest are zero.
        std::ofstream out(std::filesystem::path(f.destination), std::ios::binary | std::ios::trunc);
        std::string chunk(64u << 10, '\0');
        for (size_t at = 0; at < kOldSize; at += chunk.size()) {
            for (size_t page = 0; page < chunk.size(); page += 4096)
                chunk[page] = static_cast<char>((at + page) / 4096 + 1);
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
    }

    // Private bytes and working set, the larger growth of the two counts.
    auto inUse = [] {
        PROCESS_MEMORY_COUNTERS_EX counters{};
        counters.cb = sizeof(counters);
        GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof(counters));
        return std::make_pair(counters.PrivateUsage, counters.WorkingSetSize);
    };
    std::wstring keptOnDisk;
    SIZE_T growth = 0;
    const auto before = inUse();
    {
        StepFaults faults([&](Step step, const std::wstring&) -> DWORD {
            const auto now = inUse();
            growth = std::max({growth, now.first > before.first ? now.first - before.first : 0,
                               now.second > before.second ? now.second - before.second : 0});
            if (step == Step::CreateTemp)
                return ERROR_ACCESS_DENIED;
            if (step == Step::WriteInPlace && keptOnDisk.empty())
                for (const auto& entry : std::filesystem::directory_iterator(f.keep()))
                    if (entry.file_size() > kOldSize)
                        keptOnDisk = entry.path().filename().wstring();
            return 0;
        });
        ASSERT_TRUE(CopyWhole(f.source, f.destination, f.keep()).ok());
        EXPECT_GT(faults.Count(Step::WriteInPlace), 0) << "the copy was written in place";
    }
    EXPECT_EQ(keptOnDisk.rfind(L"zrv-keep", 0), 0u) << "no copy of the old bytes before writing";
    EXPECT_EQ(ReadBytes(f.destination), kNew);
    EXPECT_LT(growth, kMostGrowth) << "the copy grew the process by " << (growth >> 20) << " MB";
    EXPECT_TRUE(f.Leftovers().empty());
}

struct BetweenRenamesCase {
    const char* name;
    Step failing; // the step that fails first
    DWORD error;  // with this answer
    bool moveBackFails;
    bool moveBackTried;
};

// On a volume without hard links, ReplaceFileW renames twice: the old file to its aside name,
// then the copy into its place. When the second rename fails (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2),
// and only then, the old file goes back; when that fails too, the result says the destination
// is not whole and where its content is, and recovery puts it back.
TEST(FileReplaceTest, AReplaceFailingBetweenItsRenamesMovesTheOldFileBackOrSaysWhereItIs) {
    const BetweenRenamesCase cases[] = {
        {"moved back", Step::MoveReplacement, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, false, true},
        {"not moved back", Step::MoveReplacement, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, true, true},
        {"the first rename failed: nothing to move back", Step::FreeToReplace,
         ERROR_UNABLE_TO_MOVE_REPLACEMENT, false, false},
    };
    for (const BetweenRenamesCase& c : cases) {
        SCOPED_TRACE(c.name);
        Folders f;
        GiveItsOwnAttribute(f.destination);
        Result result;
        int moveBacks = 0;
        {
            StepFaults faults([&](Step step, const std::wstring&) -> DWORD {
                if (step == Step::LinkOld)
                    return ERROR_NOT_SUPPORTED;
                if (step == c.failing)
                    return c.error;
                return step == Step::MoveBack && c.moveBackFails ? ERROR_WRITE_FAULT : 0;
            });
            result = CopyWhole(f.source, f.destination);
            moveBacks = faults.Count(Step::MoveBack);
        }
        const std::wstring aside = f.to() + L"\\zrv-destination.cfg";
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(moveBacks > 0, c.moveBackTried);
        EXPECT_EQ(result.destinationWhole, !c.moveBackFails);
        if (c.moveBackFails) {
            EXPECT_EQ(result.aside, aside);
            EXPECT_FALSE(Exists(f.destination));
            EXPECT_EQ(ReadBytes(aside), kOld);
            EXPECT_EQ(file_replace::Leftovers(f.to(), {L"destination.cfg"}),
                      std::vector<std::wstring>{L"zrv-destination.cfg"});
            EXPECT_TRUE(file_replace::RecoverInterrupted(f.to(), {L"destination.cfg"}).empty());
        } else {
            EXPECT_TRUE(result.aside.empty());
        }
        EXPECT_EQ(ReadBytes(f.destination), kOld);
        EXPECT_TRUE(f.Leftovers().empty());
    }
}

// A file moved aside whose destination is there again is removed only when it holds what the
// destination holds or the caller says its content is held elsewhere; one that cannot go back
// stays, and says why.
TEST(FileReplaceTest, RecoveryRemovesAFileMovedAsideOnlyWhenItsContentIsHeldElsewhere) {
    struct Case {
        const char* name;
        const char* destination; // nullptr: missing
        bool callerSays;
        bool heldByAnother; // the aside file is held without sharing for a while
        bool stays;
        bool asked;
    };
    const Case cases[] = {
        {"same as the destination", kOld, false, false, false, false},
        {"held nowhere else", kNew, false, false, true, true},
        {"held elsewhere, says the caller", kNew, true, false, false, true},
        {"its place is free, but it cannot be moved", nullptr, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folders f;
        const std::wstring aside = f.to() + L"\\zrv-destination.cfg";
        WriteBytes(aside, kOld);
        if (c.destination)
            WriteBytes(f.destination, c.destination);
        else
            DeleteFileW(f.destination.c_str());
        int asked = 0;
        std::vector<file_replace::UnrecoveredFile> unrecovered;
        {
            BriefFileHold hold(aside, c.heldByAnother ? 1500 : 0);
            unrecovered = file_replace::RecoverInterrupted(
                f.to(), {L"destination.cfg"}, [&](const std::wstring& file, const std::wstring& destination) {
                    ++asked;
                    EXPECT_EQ(file, aside);
                    EXPECT_EQ(destination, f.destination);
                    return c.callerSays;
                });
        }
        EXPECT_EQ(asked > 0, c.asked);
        EXPECT_EQ(Exists(aside), c.stays);
        ASSERT_EQ(unrecovered.size(), c.stays ? 1u : 0u);
        if (c.stays) {
            EXPECT_EQ(unrecovered[0].file, aside);
            EXPECT_EQ(unrecovered[0].destination, f.destination);
            EXPECT_EQ(unrecovered[0].error != 0, c.heldByAnother);
            EXPECT_EQ(ReadBytes(aside), kOld);
        }
    }
}

namespace {

// Invented configuration text of about size bytes, a line per setting, marked by its tag:
// several chunks of the engine's streaming, so that a copy still being written shows.
std::string Text(const char* tag, size_t size) {
    std::string text;
    for (int line = 0; text.size() < size; ++line)
        text += std::string("SETTING_") + tag + "_" + std::to_string(line) + " = $(ROOT)" + tag + "/\r\n";
    return text;
}

// Three copies as a switch makes them: the first and last into one folder (the last making a
// new file there), the second into another; each source of its own, of about size bytes.
struct ThreeCopies {
    explicit ThreeCopies(size_t size = 250000)
        : sources{Text("first", size), Text("second", size + 50000), Text("third", size - 50000)} {
        for (const std::wstring& folder : {from(), one(), other()})
            CreateDirectoryW(folder.c_str(), nullptr);
        for (size_t i = 0; i < 3; ++i) {
            copies.push_back({from() + L"\\source" + std::to_wstring(i) + L".cfg", destinations[i]});
            WriteBytes(copies[i].source, sources[i]);
        }
        WriteBytes(destinations[0], kOld);
        WriteBytes(destinations[1], kOld);
    }
    std::wstring from() const { return root / L"from"; }
    std::wstring one() const { return root / L"one"; }
    std::wstring other() const { return root / L"other"; }

    // What each destination holds: the old bytes until its copy is made, the source's after.
    std::string Before(size_t i) const { return i < 2 ? kOld : "<absent>"; }
    std::string Content(size_t i) const {
        if (!Exists(destinations[i]))
            return "<absent>";
        return GetFileAttributesW(destinations[i].c_str()) & FILE_ATTRIBUTE_DIRECTORY
                   ? "<folder>"
                   : ReadBytes(destinations[i]);
    }

    // The engine's temporary files in a folder, with their content.
    static std::multiset<std::string> Temporary(const std::wstring& folder) {
        std::multiset<std::string> found;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
            if (file_replace::TemporaryNames::IsTemporary(entry.path().filename().wstring()))
                found.insert(ReadSharingAll(entry.path().wstring()));
        return found;
    }
    // Anything of the engine's left in the destinations' folders or the keep folder.
    std::vector<std::wstring> Leftovers() const {
        std::vector<std::wstring> left;
        std::error_code ignored;
        for (const std::wstring& folder : {one(), other(), keep()})
            for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
                if (entry.path().filename().wstring().rfind(L"zrv", 0) == 0)
                    left.push_back(entry.path().filename().wstring());
        return left;
    }
    std::wstring keep() const { return root / L"keep"; }

    TempFolder root;
    const std::string sources[3];
    const std::wstring destinations[3] = {one() + L"\\first.cfg", other() + L"\\second.cfg",
                                          one() + L"\\third.cfg"};
    std::vector<file_replace::Copy> copies;
};

} // namespace

// Every temporary copy is written and flushed before the first of them takes its destination's
// place; then they take their places in the order given. Even copies this large (18 MB in all)
// are written one after another on the calling thread.
TEST(CopyAllTest, NoDestinationChangesUntilEveryCopyIsCompleteAndFlushed) {
    ThreeCopies t(6 << 20);
    std::set<DWORD> writers;
    bool looked = false;
    std::vector<std::string> destinationsThen;
    std::multiset<std::string> besideFirstThen;
    std::multiset<std::string> besideSecondThen;
    StepFaults steps([&](Step step, const std::wstring&) -> DWORD {
        if (step == Step::WriteTemp)
            writers.insert(GetCurrentThreadId());
        if (TakesAPlace(step) && !looked) {
            looked = true;
            for (size_t i = 0; i < 3; ++i)
                destinationsThen.push_back(t.Content(i));
            besideFirstThen = ThreeCopies::Temporary(t.one());
            besideSecondThen = ThreeCopies::Temporary(t.other());
        }
        return 0;
    });
    const FlushWatch watch(steps);
    ASSERT_TRUE(watch.watching()) << "FlushFileBuffers is not among this program's imports";
    const file_replace::CopiesResult result = file_replace::CopyAll(t.copies);
    const std::vector<FlushWatch::Flush>& flushes = watch.flushes();
    ASSERT_TRUE(result.ok()) << result.result.error;
    EXPECT_EQ(result.made, 3u);
    EXPECT_EQ(writers, std::set<DWORD>{GetCurrentThreadId()})
        << "a temporary copy was written on another thread";

    ASSERT_TRUE(looked);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(destinationsThen[i], t.Before(i))
            << "destination " << i << " changed before the first replace";
    EXPECT_EQ(besideFirstThen, (std::multiset<std::string>{t.sources[0], t.sources[2]}));
    EXPECT_EQ(besideSecondThen, std::multiset<std::string>{t.sources[1]});

    std::vector<std::wstring> replaced;
    for (const StepFaults::Seen& seen : steps.seen())
        if (TakesAPlace(seen.step))
            replaced.push_back(seen.path);
    EXPECT_EQ(replaced, std::vector<std::wstring>(std::begin(t.destinations), std::end(t.destinations)));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(t.Content(i), t.sources[i]);
        // The file now in the destination's place had been flushed to disk before any replace.
        const FileId id = IdOf(t.destinations[i]);
        EXPECT_TRUE(
            std::any_of(flushes.begin(), flushes.end(),
                        [&](const FlushWatch::Flush& f) { return f.file == id && f.replacesByThen == 0; }))
            << "copy " << i << " was not on disk before the first replace";
    }
    EXPECT_TRUE(t.Leftovers().empty());
}

namespace {

// Counts the program's own ReadFile calls for the life of the object.
class ReadCount {
  public:
    ReadCount() : patch_("ReadFile", reinterpret_cast<void*>(&Counting)) {
        original_ = patch_.original<ReadFn>();
        calls_ = 0;
    }
    bool counting() const { return patch_.patched(); }
    static int calls() { return calls_; }

  private:
    using ReadFn = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
    static BOOL WINAPI Counting(HANDLE file, LPVOID data, DWORD size, LPDWORD got, LPOVERLAPPED overlapped) {
        ++calls_;
        return original_(file, data, size, got, overlapped);
    }
    ImportPatch patch_;
    static inline ReadFn original_ = nullptr;
    static inline int calls_ = 0;
};

} // namespace

// A source named by two copies, and one the caller hands over open and has read to its end
// already: every destination gets the whole source, read from its start, and the engine opens
// each source it was not handed once, and reads it once for all the copies of it.
TEST(CopyAllTest, ASharedOrHandedOverSourceIsReadWholeFromItsStart) {
    ThreeCopies t(100000);
    t.copies[1].source = t.copies[0].source;
    DWORD error = 0;
    ScopedFile handedOver = file_replace::OpenForReading(t.copies[2].source, error);
    ASSERT_TRUE(handedOver) << error;
    std::string seen(t.sources[2].size(), '\0');
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(handedOver.get(), seen.data(), static_cast<DWORD>(seen.size()), &got, nullptr));
    t.copies[2].sourceOpen = &handedOver;
    StepFaults steps([](Step, const std::wstring&) -> DWORD { return 0; });
    const ReadCount reads;
    ASSERT_TRUE(reads.counting());

    const file_replace::CopiesResult result = file_replace::CopyAll(t.copies);

    ASSERT_TRUE(result.ok()) << result.result.error;
    EXPECT_EQ(t.Content(0), t.sources[0]);
    EXPECT_EQ(t.Content(1), t.sources[0]);
    EXPECT_EQ(t.Content(2), t.sources[2]);
    std::vector<std::wstring> opened;
    for (const StepFaults::Seen& s : steps.seen())
        if (s.step == Step::OpenSource)
            opened.push_back(s.path);
    EXPECT_EQ(opened, std::vector<std::wstring>{t.copies[0].source});
    // The shared source's 100,000 bytes are two reads of 64 KiB, for both its copies; the handed
    // over one's 50,000 one more.
    EXPECT_EQ(ReadCount::calls(), 3);
    EXPECT_FALSE(handedOver);
    EXPECT_TRUE(t.Leftovers().empty());
}

// ON's shape: the first copy saves a file read through the caller's handle, the last replaces
// that file. The handle is closed once the copies are ready, or its own hold would refuse the
// rename over the file it reads.
TEST(CopyAllTest, AHandedOverSourceIsClosedBeforeALaterCopyReplacesIt) {
    ThreeCopies t;
    DWORD error = 0;
    ScopedFile held = file_replace::OpenForReading(t.copies[0].source, error);
    ASSERT_TRUE(held) << error;
    const std::vector<file_replace::Copy> copies = {{t.copies[0].source, t.destinations[2], &held},
                                                    {t.copies[1].source, t.copies[0].source}};

    const file_replace::CopiesResult result = file_replace::CopyAll(copies);

    ASSERT_TRUE(result.ok()) << result.result.error;
    EXPECT_FALSE(held);
    EXPECT_EQ(t.Content(2), t.sources[0]);
    EXPECT_EQ(ReadBytes(t.copies[0].source), t.sources[1]);
}

// A copy that cannot be made ready stops them all before anything is replaced, and every
// temporary file goes; one that fails to take its place leaves those before it made. Either
// way the result names that copy and the system's reason.
TEST(CopyAllTest, AFailureLeavesEveryDestinationAfterItAsItWasAndNoTemporaryFile) {
    struct Case {
        const char* name;
        std::function<void(ThreeCopies&)> arrange;
        Step failing; // answered with ERROR_DISK_FULL in the folder given, if any
        int failingIn;
        size_t failed;
        DWORD error;
        size_t made;
    };
    const Case cases[] = {
        {"the first's source is missing", [](ThreeCopies& t) { DeleteFileW(t.copies[0].source.c_str()); },
         Step::OpenSource, -1, 0, ERROR_FILE_NOT_FOUND, 0},
        {"the second's temporary copy cannot be written", nullptr, Step::WriteTemp, 1, 1, ERROR_DISK_FULL, 0},
        {"the second's temporary copy, read with the first's, cannot be written",
         [](ThreeCopies& t) { t.copies[1].source = t.copies[0].source; }, Step::WriteTemp, 1, 1,
         ERROR_DISK_FULL, 0},
        {"the second's temporary copy cannot be flushed", nullptr, Step::FlushTemp, 1, 1, ERROR_DISK_FULL, 0},
        {"the last one's destination is a folder",
         [](ThreeCopies& t) { CreateDirectoryW(t.destinations[2].c_str(), nullptr); }, Step::OpenSource, -1,
         2, ERROR_ACCESS_DENIED, 0},
        {"the last one reads what the first replaces",
         [](ThreeCopies& t) { t.copies[2].source = t.destinations[0]; }, Step::OpenSource, -1, 2,
         ERROR_INVALID_PARAMETER, 0},
        {"the second cannot take its place", nullptr, Step::FreeToReplace, 1, 1, ERROR_DISK_FULL, 1},
        {"the last cannot take its place", nullptr, Step::RenameNewFile, 2, 2, ERROR_DISK_FULL, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThreeCopies t;
        if (c.arrange)
            c.arrange(t);
        std::string before[3];
        for (size_t i = 0; i < 3; ++i)
            before[i] = t.Content(i);
        const std::wstring failingPath = c.failingIn < 0 ? L"" : t.destinations[c.failingIn];
        file_replace::CopiesResult result;
        {
            StepFaults faults([&](Step step, const std::wstring& path) -> DWORD {
                if (failingPath.empty() || step != c.failing)
                    return 0;
                // Temporary files are named by the seam, destinations by Replace.
                const bool there =
                    TakesAPlace(step) ? path == failingPath : FolderOf(path) == FolderOf(failingPath);
                return there ? ERROR_DISK_FULL : 0;
            });
            result = file_replace::CopyAll(t.copies);
        }
        EXPECT_EQ(result.result.error, c.error);
        EXPECT_EQ(result.failed, c.failed);
        EXPECT_EQ(result.made, c.made);
        EXPECT_TRUE(result.result.destinationWhole);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(t.Content(i), i < c.made ? t.sources[i] : before[i]) << "destination " << i;
        EXPECT_TRUE(t.Leftovers().empty());
    }
}

// Without the right to create a file beside one destination, that copy is written into the
// destination itself at its turn, between the copies before and after it.
TEST(CopyAllTest, ACopyWrittenInPlaceIsWrittenAtItsTurn) {
    ThreeCopies t;
    std::vector<Step> placing;
    StepFaults faults([&](Step step, const std::wstring& path) -> DWORD {
        if (step == Step::CreateTemp && path == t.other())
            return ERROR_ACCESS_DENIED;
        if (TakesAPlace(step) || step == Step::OpenInPlace)
            placing.push_back(step);
        return 0;
    });
    const file_replace::CopiesResult result = file_replace::CopyAll(t.copies, t.keep());
    ASSERT_TRUE(result.ok()) << result.result.error;
    EXPECT_EQ(placing, (std::vector<Step>{Step::FreeToReplace, Step::OpenInPlace, Step::RenameNewFile}));
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(t.Content(i), t.sources[i]);
    EXPECT_TRUE(t.Leftovers().empty());
}

namespace {

std::wstring Ntfs(HANDLE) {
    return L"NTFS";
}
std::wstring Fat32(HANDLE) {
    return L"FAT32";
}
std::wstring ExFat(HANDLE) {
    return L"exFAT";
}
std::wstring AShare(HANDLE) {
    return {};
}

// The flushes made after the first rename onto one of the destinations, by what they flushed.
std::vector<FileId> FlushesAfterTheFirstRename(const RenamesAndFlushes& watch,
                                               const std::vector<std::wstring>& destinations) {
    std::vector<FileId> flushed;
    bool renamed = false;
    for (const RenamesAndFlushes::Call& call : watch.calls()) {
        if (!call.flush)
            renamed =
                renamed || std::find(destinations.begin(), destinations.end(), call.to) != destinations.end();
        else if (renamed)
            flushed.push_back(call.flushed);
    }
    return flushed;
}

bool SameFile(const FileId& a, const FileId& b) {
    return a.high == b.high && a.low == b.low; // see RenamesAndFlushes::Among
}

} // namespace

// The renames of copies made together are made durable by the fewest flushes the volume's log
// allows: where it commits the changes of names in order (NTFS), one flush of the file renamed
// last, once every rename is made; on any other file system, on a share and where the system does
// not say, a flush of every file renamed, after its rename. A copy that fails at its turn leaves
// the renames before it committed all the same.
TEST(CopyAllTest, TheRenamesAreCommittedByOneFlushOnlyWhereTheLogKeepsTheirOrder) {
    struct Case {
        const char* name;
        file_replace::FileSystemReader fileSystem; // nullptr: the system's answer (Wine: NTFS)
        bool oneFlush;
    };
    const Case cases[] = {
        {"NTFS", &Ntfs, true},    {"the system's own answer", nullptr, true}, {"FAT32", &Fat32, false},
        {"exFAT", &ExFat, false}, {"a share, or not told", &AShare, false},
    };
    for (const bool lastFails : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (lastFails ? ", the last copy failing" : ""));
            ThreeCopies t(60000);
            const std::vector<std::wstring> destinations(std::begin(t.destinations),
                                                         std::end(t.destinations));
            const FileSystemSeam seam(c.fileSystem);
            StepFaults faults([&](Step step, const std::wstring& path) -> DWORD {
                return lastFails && step == Step::RenameNewFile && path == t.destinations[2] ? ERROR_DISK_FULL
                                                                                             : 0;
            });
            std::vector<FileId> flushed;
            {
                const RenamesAndFlushes watch;
                ASSERT_TRUE(watch.watching());
                const file_replace::CopiesResult result = file_replace::CopyAll(t.copies);
                ASSERT_EQ(result.ok(), !lastFails) << result.result.error;
                flushed = FlushesAfterTheFirstRename(watch, destinations);
            }
            const size_t made = lastFails ? 2 : 3;
            std::vector<FileId> renamed;
            for (size_t i = 0; i < made; ++i) {
                ASSERT_EQ(t.Content(i), t.sources[i]);
                renamed.push_back(IdOf(t.destinations[i]));
            }
            if (c.oneFlush) {
                ASSERT_EQ(flushed.size(), 1u);
                EXPECT_TRUE(SameFile(flushed[0], renamed.back())) << "not the file renamed last";
            } else {
                for (size_t i = 0; i < made; ++i)
                    EXPECT_TRUE(std::any_of(flushed.begin(), flushed.end(),
                                            [&](const FileId& id) { return SameFile(id, renamed[i]); }))
                        << "copy " << i << " was not flushed after its rename";
            }
        }
}

// Two copies into one destination: the handle that holds the first copy to its flush lets go
// before the second takes its place, which keeps its one rename (a rename over a file open
// anywhere is refused) and ends with the second's bytes.
TEST(CopyAllTest, ASecondCopyIntoTheSameDestinationIsNotHeldUpByTheFirstsFlush) {
    ThreeCopies t(60000);
    t.copies[1].destination = t.destinations[0];
    StepFaults steps;
    ASSERT_TRUE(file_replace::CopyAll(t.copies).ok());
    EXPECT_EQ(t.Content(0), t.sources[1]);
    EXPECT_EQ(steps.Count(Step::MoveReplacement), 0) << "the destination itself was replaced";
    EXPECT_TRUE(t.Leftovers().empty());
}
