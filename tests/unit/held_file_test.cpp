#include "common/file_replace.h"
#include "common/scoped_win.h"
#include "support/import_patch.h"
#include "unit/test_support.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A file that another program holds open while a copy replaces it: a virus scanner, an
// indexer, a backup agent, an editor. The copy takes the file's place whole, leaving the
// holder reading the old file, or fails and leaves it as it was; it never writes into it.

using file_replace::CopyWhole;
using file_replace::Result;
using file_replace::Step;

namespace {

constexpr char kOld[] = "# the file as the other program opened it\r\n";
constexpr char kNew[] = "# the copy that takes its place, longer than the old one\r\nKEY = new\r\n";

constexpr DWORD kRead = FILE_SHARE_READ;
constexpr DWORD kWrite = FILE_SHARE_WRITE;
constexpr DWORD kDelete = FILE_SHARE_DELETE;

struct Folder {
    Folder() {
        WriteBytes(source, kNew);
        WriteBytes(destination, kOld);
        CreateDirectoryW(keep.c_str(), nullptr);
    }
    // Every name in the destination's folder and the keep folder besides the two files.
    std::vector<std::wstring> Leftovers() const {
        std::vector<std::wstring> left;
        for (const std::wstring& folder : {root.path(), keep})
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                const std::wstring name = entry.path().filename().wstring();
                if (name != L"source.cfg" && name != L"msconfig.cfg" && name != L"keep")
                    left.push_back(name);
            }
        return left;
    }
    TempFolder root;
    std::wstring source = root / L"source.cfg";
    std::wstring destination = root / L"msconfig.cfg";
    std::wstring keep = root / L"keep";
};

// Reads what an open handle sees now, from the start.
std::string ReadThrough(HANDLE file) {
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    std::string bytes(256, '\0');
    DWORD got = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    bytes.resize(got);
    return bytes;
}

struct HoldCase {
    const char* name;
    DWORD share;
    bool whole; // the copy takes the file's place while it is held
};

} // namespace

// The holder reads, as scanners do, sharing what the row says, for longer than the wait. A
// holder that shares deletion lets the file be renamed away from under it: the copy takes the
// name and the holder goes on reading the old file. Any other holder keeps the copy out, and the
// copy fails naming the file as in use, within one wait. The keep folder is given, so a copy
// that wrote into the held file instead would show.
TEST(HeldFileTest, ACopyTakesAHeldFilesPlaceWholeOrLeavesItAsItWas) {
    const HoldCase cases[] = {
        {"shares nothing", 0, false},
        {"shares reading", kRead, false},
        {"shares reading and writing", kRead | kWrite, false},
        {"shares reading, writing and deleting", kRead | kWrite | kDelete, true},
        {"shares deleting", kDelete, true},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f;
        StepFaults steps;
        Result result;
        ULONGLONG took = 0;
        {
            const ScopedFile holder(CreateFileW(f.destination.c_str(), GENERIC_READ, c.share, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(holder);
            const ULONGLONG started = GetTickCount64();
            result = CopyWhole(f.source, f.destination, f.keep);
            took = GetTickCount64() - started;
            EXPECT_EQ(ReadThrough(holder.get()), kOld) << "the holder's file was written into";
        }
        EXPECT_EQ(steps.Count(Step::OpenInPlace), 0);
        if (c.whole) {
            EXPECT_TRUE(result.ok()) << result.error;
            EXPECT_EQ(ReadBytes(f.destination), kNew);
        } else {
            EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
            EXPECT_TRUE(result.destinationWhole);
            EXPECT_EQ(ReadBytes(f.destination), kOld);
            EXPECT_LT(took, 1500u) << "one wait, not one per step";
        }
    }
}

// Once the holder lets go, nothing of the copy is left beside the file, whichever way it went.
TEST(HeldFileTest, NothingIsLeftBesideAHeldFileOnceItsHolderLetsGo) {
    for (const DWORD share : {0ul, static_cast<unsigned long>(kRead | kWrite | kDelete)}) {
        SCOPED_TRACE(share);
        Folder f;
        {
            const ScopedFile holder(
                CreateFileW(f.destination.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
            CopyWhole(f.source, f.destination, f.keep);
        }
        EXPECT_TRUE(f.Leftovers().empty()) << std::filesystem::path(f.Leftovers().front()).string();
    }
}

// Where the user may not rename the file, the copy is written into it, but never while another
// program holds it open, whatever it shares, nor into a file with other names, which the write
// would reach too.
TEST(HeldFileTest, ACopyWrittenInPlaceNeverWritesIntoAFileOpenElsewhereOrWithOtherNames) {
    const auto noRename = [](Step step, const std::wstring&) -> DWORD {
        return step == Step::FreeToReplace ? ERROR_ACCESS_DENIED : 0;
    };
    {
        SCOPED_TRACE("held, sharing everything");
        Folder f;
        StepFaults steps(noRename);
        const ScopedFile holder(CreateFileW(f.destination.c_str(), GENERIC_READ, kRead | kWrite | kDelete,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
        EXPECT_EQ(CopyWhole(f.source, f.destination, f.keep).error,
                  static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(ReadThrough(holder.get()), kOld);
    }
    {
        SCOPED_TRACE("a second name");
        Folder f;
        const std::wstring other = f.root / L"other-name.cfg";
        ASSERT_TRUE(CreateHardLinkW(other.c_str(), f.destination.c_str(), nullptr));
        StepFaults steps(noRename);
        EXPECT_EQ(CopyWhole(f.source, f.destination, f.keep).error, static_cast<DWORD>(ERROR_NOT_SUPPORTED));
        EXPECT_EQ(ReadBytes(f.destination), kOld);
        EXPECT_EQ(ReadBytes(other), kOld);
    }
    {
        SCOPED_TRACE("neither: written in place");
        Folder f;
        StepFaults steps(noRename);
        EXPECT_TRUE(CopyWhole(f.source, f.destination, f.keep).ok());
        EXPECT_EQ(ReadBytes(f.destination), kNew);
        EXPECT_GT(steps.Count(Step::WriteInPlace), 0);
    }
}

// A refusal by the file's rights is no hold: it fails at once, and is never waited on.
TEST(HeldFileTest, ARefusalFailsAtOnce) {
    Folder f;
    StepFaults steps([](Step step, const std::wstring&) -> DWORD {
        return step == Step::FreeToReplace ? ERROR_ACCESS_DENIED : 0;
    });
    const ULONGLONG started = GetTickCount64();
    EXPECT_EQ(CopyWhole(f.source, f.destination).error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_LT(GetTickCount64() - started, 200u);
    EXPECT_EQ(steps.Count(Step::FreeToReplace), 1);
}

// Within one task, a file held past the wait costs one wait, whichever steps meet holds.
TEST(HeldFileTest, HoldsShareOneWaitWhileATaskAsksForIt) {
    const auto alwaysHeld = [] { return static_cast<DWORD>(ERROR_SHARING_VIOLATION); };
    const auto twoWaits = [&] {
        const ULONGLONG started = GetTickCount64();
        file_replace::RetryWhileHeld(L"a", alwaysHeld);
        file_replace::RetryWhileHeld(L"b", alwaysHeld);
        return GetTickCount64() - started;
    };
    EXPECT_GE(twoWaits(), 2 * file_replace::kBusyWaitMs - 50);
    const file_replace::OneWaitForHolds oneWait;
    const ULONGLONG shared = twoWaits();
    EXPECT_GE(shared, file_replace::kBusyWaitMs - 50);
    EXPECT_LT(shared, file_replace::kBusyWaitMs + 200);
    {
        // An undo after the task's wait is spent still waits once.
        const file_replace::OneWaitForHolds undoWait;
        const ULONGLONG started = GetTickCount64();
        file_replace::RetryWhileHeld(L"c", alwaysHeld);
        EXPECT_GE(GetTickCount64() - started, file_replace::kBusyWaitMs - 50);
    }
    const ULONGLONG started = GetTickCount64();
    file_replace::RetryWhileHeld(L"d", alwaysHeld);
    EXPECT_LT(GetTickCount64() - started, 100u) << "the task's own wait is still spent";
}

// The steps between the second name and the last rename, made to fail, and the one rename of a
// file with nothing of its own: the file is as it was and nothing is left beside it. The last
// rename answering access denied is taken for a holder that shares deletion, which Wine and
// Windows both answer so: the copy is then (moved back under its own name and) replaces the file
// itself, which tells a holder from a refusal.
TEST(HeldFileTest, EachStepOfTheOneRenameReplaceFailsCleanly) {
    struct Case {
        const char* name;
        bool itsOwn; // a hidden destination: the way through a second name
        Step step;
        DWORD error;
        bool ok;
    };
    const Case cases[] = {
        {"ReplaceFileW onto the second name fails", true, Step::ReplaceLink, ERROR_DISK_FULL, false},
        {"the last rename fails", true, Step::LastRename, ERROR_WRITE_FAULT, false},
        {"the last rename meets a holder", true, Step::LastRename, ERROR_ACCESS_DENIED, true},
        {"a plain file's rename fails", false, Step::LastRename, ERROR_WRITE_FAULT, false},
        {"a plain file's rename meets a holder", false, Step::LastRename, ERROR_ACCESS_DENIED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f;
        if (c.itsOwn)
            GiveItsOwnAttribute(f.destination);
        StepFaults steps(
            [&](Step step, const std::wstring&) -> DWORD { return step == c.step ? c.error : 0; });
        const Result result = CopyWhole(f.source, f.destination, f.keep);
        EXPECT_EQ(result.ok(), c.ok) << result.error;
        EXPECT_EQ(ReadBytes(f.destination), c.ok ? kNew : kOld);
        if (!c.ok) {
            EXPECT_EQ(result.error, c.error);
        }
        EXPECT_EQ(steps.Count(Step::MoveReplacement) > 0, c.ok) << "replaced itself only for a holder";
        EXPECT_EQ(steps.Count(Step::OpenInPlace), 0);
        EXPECT_TRUE(f.Leftovers().empty());
    }
}

// A hard link that cannot be made on a volume that makes them fails the copy with its reason; it
// is not taken for a volume without hard links, where a copy could not be whole at every moment.
TEST(HeldFileTest, ALinkRefusedIsToldFromAVolumeWithoutLinks) {
    struct Case {
        DWORD linkError;
        bool ok; // replaced itself, as on FAT
    };
    for (const Case& c : {Case{ERROR_INVALID_FUNCTION, true}, Case{ERROR_NOT_SUPPORTED, true},
                          Case{ERROR_ACCESS_DENIED, false}, Case{ERROR_TOO_MANY_LINKS, false}}) {
        SCOPED_TRACE(c.linkError);
        Folder f;
        GiveItsOwnAttribute(f.destination);
        StepFaults steps(
            [&](Step step, const std::wstring&) -> DWORD { return step == Step::LinkOld ? c.linkError : 0; });
        const Result result = CopyWhole(f.source, f.destination, f.keep);
        EXPECT_EQ(result.ok(), c.ok);
        EXPECT_EQ(ReadBytes(f.destination), c.ok ? kNew : kOld);
        if (!c.ok) {
            EXPECT_EQ(result.error, c.linkError);
        }
        EXPECT_TRUE(f.Leftovers().empty());

        const file_replace::ReplaceProof proof = file_replace::ProveReplace(f.root.path());
        EXPECT_EQ(proof.error, c.ok ? 0 : c.linkError);
        EXPECT_EQ(proof.noHardLinks, c.ok);
        EXPECT_TRUE(f.Leftovers().empty());
    }
    Folder f;
    const file_replace::ReplaceProof proof = file_replace::ProveReplace(f.root.path());
    EXPECT_EQ(proof.error, 0u);
    EXPECT_FALSE(proof.noHardLinks);
}

namespace {

// Refuses DeleteFileW for the program's own temporary names (zrv*), as a folder where users may
// create files but not delete them does (NTFS "Write" without "Modify"), which Wine as root
// cannot be made to do.
class NoDeletingTemporaries {
  public:
    NoDeletingTemporaries() : patch_("DeleteFileW", reinterpret_cast<void*>(&Refused)) {
        original_ = patch_.original<DeleteFn>();
    }
    bool patched() const { return patch_.patched(); }

  private:
    using DeleteFn = BOOL(WINAPI*)(LPCWSTR);
    static BOOL WINAPI Refused(LPCWSTR path) {
        if (std::filesystem::path(path).filename().wstring().rfind(L"zrv", 0) == 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return original_(path);
    }
    ImportPatch patch_;
    static inline DeleteFn original_ = nullptr;
};

} // namespace

// The trial replace of `check` says it changes nothing: where it cannot remove its own files, it
// names one that stayed and why, rather than leave it unsaid.
TEST(HeldFileTest, ATrialReplaceThatCannotRemoveItsFilesSaysSo) {
    Folder f;
    file_replace::ReplaceProof proof;
    {
        const NoDeletingTemporaries refused;
        ASSERT_TRUE(refused.patched());
        proof = file_replace::ProveReplace(f.root.path());
    }
    EXPECT_EQ(proof.error, 0u);
    EXPECT_EQ(proof.leftError, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_FALSE(proof.leftBehind.empty());
    EXPECT_TRUE(Exists(proof.leftBehind));
    EXPECT_EQ(std::filesystem::path(proof.leftBehind).parent_path(), std::filesystem::path(f.root.path()));

    const file_replace::ReplaceProof clean = file_replace::ProveReplace(f.root.path());
    EXPECT_TRUE(clean.leftBehind.empty());
}

// In a folder where users may create files but not delete them, a removal by name is refused
// (here DeleteFileW refuses the engine's names). The engine's own files go all the same: each
// temporary copy and journal through the handle that made it, the spare name of the way through
// a second name through a handle opened for its deletion. So a press leaves nothing there, and
// the next one's clear-up has nothing to fail on.
TEST(HeldFileTest, TheEnginesOwnFilesGoThroughTheirHandlesWhereRemovalByNameIsRefused) {
    struct Case {
        const char* name;
        bool itsOwn;  // an attribute of its own: the way through a second name
        bool newFile; // the destination is not there yet
        Step failing;
        DWORD answer; // what the failing step answers (0: none fails)
        DWORD error;  // what the copy answers
        const char* after;
    };
    const Case cases[] = {
        {"written in place: the user may not rename the destination", false, false, Step::FreeToReplace,
         ERROR_ACCESS_DENIED, 0, kNew},
        {"refused before it takes its place", false, false, Step::FreeToReplace, ERROR_DISK_FULL,
         ERROR_DISK_FULL, kOld},
        {"its rename over the destination fails", false, false, Step::LastRename, ERROR_WRITE_FAULT,
         ERROR_WRITE_FAULT, kOld},
        {"through a second name", true, false, Step::LastRename, 0, 0, kNew},
        {"a new file's rename into its name fails", false, true, Step::RenameNewFile, ERROR_DISK_FULL,
         ERROR_DISK_FULL, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f;
        if (c.itsOwn)
            GiveItsOwnAttribute(f.destination);
        if (c.newFile)
            DeleteFileW(f.destination.c_str());
        Result result;
        std::vector<file_replace::UnrecoveredFile> unrecovered;
        {
            const NoDeletingTemporaries refused;
            ASSERT_TRUE(refused.patched());
            StepFaults faults(
                [&](Step step, const std::wstring&) -> DWORD { return step == c.failing ? c.answer : 0; });
            result = CopyWhole(f.source, f.destination, f.keep);
            unrecovered = file_replace::RecoverInterrupted(f.root.path(), {L"msconfig.cfg"});
        }
        EXPECT_EQ(result.error, c.error);
        if (c.after)
            EXPECT_EQ(ReadBytes(f.destination), c.after);
        else
            EXPECT_FALSE(Exists(f.destination));
        const std::vector<std::wstring> left = f.Leftovers();
        EXPECT_TRUE(left.empty()) << std::filesystem::path(left.front()).string();
        EXPECT_TRUE(unrecovered.empty());
    }
}

// `check`'s trial replace in such a folder: the replace is refused at its first step (the
// replaced file does not open for deletion), and its two files go through the handles that made
// them: the trial leaves nothing, as it says.
TEST(HeldFileTest, ATrialReplaceWhereUsersMayCreateButNotDeleteLeavesNothing) {
    Folder f;
    file_replace::ReplaceProof proof;
    {
        const NoDeletingTemporaries refused;
        ASSERT_TRUE(refused.patched());
        StepFaults faults([](Step step, const std::wstring&) -> DWORD {
            return step == Step::FreeToReplace ? ERROR_ACCESS_DENIED : 0;
        });
        proof = file_replace::ProveReplace(f.root.path());
    }
    EXPECT_EQ(proof.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(proof.leftBehind.empty());
    EXPECT_EQ(proof.leftError, 0u);
    const std::vector<std::wstring> left = f.Leftovers();
    EXPECT_TRUE(left.empty()) << std::filesystem::path(left.front()).string();
}

namespace {

// Windows 10 1607 and later rename over a file that another program holds open sharing its
// deletion when asked for POSIX semantics (FileRenameInfoEx), and the holder keeps the old file.
// Wine 8 answers ERROR_INVALID_PARAMETER to that class, so these tests point the program's entry
// for SetFileInformationByHandle at a stand-in that does what Windows documents, after checking
// what Windows checks: a handle that is one, the structure's size and the flags. The held file
// leaves the name (to a folder of the test's own, and is deleted there), the copy takes it.
// Before that, answer (when set) may answer for the system: a sharing violation, the class not
// being there. Every other class goes to the real function; a plain rename by handle
// (FileRenameInfo) over a file is recorded, as is a MoveFileExW over one.
class PosixRename {
  public:
    using Answer = std::function<DWORD()>;
    explicit PosixRename(std::wstring graveyard, Answer answer = nullptr) {
        graveyard_ = std::move(graveyard);
        answer_ = std::move(answer);
        calls_ = 0;
        renames_ = 0;
        patch_ =
            std::make_unique<ImportPatch>("SetFileInformationByHandle", reinterpret_cast<void*>(&StandIn));
        original_ = patch_->original<SetInfoFn>();
        moves_ = std::make_unique<ImportPatch>("MoveFileExW", reinterpret_cast<void*>(&Moved));
        move_ = moves_->original<MoveFn>();
        plainRenamesOver_.clear();
    }
    ~PosixRename() {
        moves_.reset();
        patch_.reset();
        answer_ = nullptr;
    }
    PosixRename(const PosixRename&) = delete;
    PosixRename& operator=(const PosixRename&) = delete;
    bool patched() const { return patch_->patched() && moves_->patched(); }
    // Renames by handle asked for, and made.
    static int calls() { return calls_; }
    static int renames() { return renames_; }
    // The names a rename without POSIX semantics put a file onto, replacing one there: by name
    // (MoveFileExW) or by handle (FileRenameInfo).
    static const std::vector<std::wstring>& plainRenamesOver() { return plainRenamesOver_; }

  private:
    using SetInfoFn = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
    using MoveFn = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);

    static BOOL Fail(DWORD error) {
        SetLastError(error);
        return FALSE;
    }

    static BOOL WINAPI StandIn(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* data, DWORD size) {
        if (kind == FileRenameInfo) {
            const auto* info = static_cast<const FILE_RENAME_INFO*>(data);
            const BOOL ok = original_(file, kind, data, size);
            if (ok && info->ReplaceIfExists)
                plainRenamesOver_.emplace_back(info->FileName, info->FileNameLength / sizeof(WCHAR));
            return ok;
        }
        if (kind != static_cast<FILE_INFO_BY_HANDLE_CLASS>(22)) // FileRenameInfoEx
            return original_(file, kind, data, size);
        ++calls_;
        const auto* info = static_cast<const FILE_RENAME_INFO*>(data);
        if (file == INVALID_HANDLE_VALUE || file == nullptr)
            return Fail(ERROR_INVALID_HANDLE);
        if (size < offsetof(FILE_RENAME_INFO, FileName) ||
            size < offsetof(FILE_RENAME_INFO, FileName) + info->FileNameLength || info->RootDirectory)
            return Fail(ERROR_INVALID_PARAMETER);
        if (info->Flags != (FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS))
            return Fail(ERROR_INVALID_PARAMETER); // the test asks for the engine's one rename
        if (answer_)
            if (const DWORD error = answer_())
                return Fail(error);
        const std::wstring to(info->FileName, info->FileNameLength / sizeof(WCHAR));
        wchar_t from[MAX_PATH] = {};
        const DWORD got = GetFinalPathNameByHandleW(file, from, MAX_PATH, FILE_NAME_NORMALIZED);
        if (got == 0 || got >= MAX_PATH)
            return FALSE;
        const std::wstring gone = graveyard_ + L"\\replaced" + std::to_wstring(calls_);
        if (GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES) {
            if (!move_(to.c_str(), gone.c_str(), 0))
                return FALSE;
            DeleteFileW(gone.c_str());
        }
        if (!move_(from, to.c_str(), 0))
            return FALSE;
        ++renames_;
        return TRUE;
    }

    static BOOL WINAPI Moved(LPCWSTR from, LPCWSTR to, DWORD flags) {
        const BOOL ok = move_(from, to, flags);
        const DWORD error = GetLastError();
        if (ok && (flags & MOVEFILE_REPLACE_EXISTING))
            plainRenamesOver_.push_back(to);
        SetLastError(error);
        return ok;
    }

    std::unique_ptr<ImportPatch> patch_;
    std::unique_ptr<ImportPatch> moves_;
    static inline SetInfoFn original_ = nullptr;
    static inline MoveFn move_ = nullptr;
    static inline std::wstring graveyard_;
    static inline Answer answer_;
    static inline int calls_ = 0;
    static inline int renames_ = 0;
    static inline std::vector<std::wstring> plainRenamesOver_;
};

} // namespace

TEST(HeldFileTest, WherePosixRenamesExistAHeldFileIsReplacedInOneRename) {
    Folder f;
    TempFolder graveyard;
    const PosixRename posix(graveyard.path());
    ASSERT_TRUE(posix.patched());
    StepFaults steps;
    {
        const ScopedFile holder(CreateFileW(f.destination.c_str(), GENERIC_READ, kRead | kWrite | kDelete,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
        const Result result = CopyWhole(f.source, f.destination, f.keep);
        EXPECT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(ReadThrough(holder.get()), kOld);
    }
    EXPECT_EQ(PosixRename::renames(), 1);
    EXPECT_EQ(steps.Count(Step::MoveReplacement), 0) << "the file itself was replaced in two renames";
    EXPECT_TRUE(PosixRename::plainRenamesOver().empty());
    EXPECT_EQ(ReadBytes(f.destination), kNew);
    // A name of the held file removed while it was held goes when its holder lets go (under
    // Wine; Windows 10 1903 and later remove it at once).
    for (const std::wstring& name : f.Leftovers())
        ADD_FAILURE() << "left beside the file: " << std::filesystem::path(name).string();
}

// The rename with POSIX semantics falls back to a plain rename only where it is not there (the
// answers that say so); any other answer is its own: a sharing violation is a holder, waited out,
// and then the copy's reason, never turned into the plain rename's access denied over a held file
// and the way with a moment without the destination.
TEST(HeldFileTest, OnlyAPosixRenameThatIsNotThereFallsBackToAPlainRename) {
    struct Case {
        const char* name;
        DWORD answer;
        DWORD forMs; // how long the answer lasts; ~0u: always
        DWORD error; // the copy's
        bool fallsBack;
    };
    const Case cases[] = {
        {"an invalid parameter (FAT, older Windows)", ERROR_INVALID_PARAMETER, ~0u, 0, true},
        {"not supported", ERROR_NOT_SUPPORTED, ~0u, 0, true},
        {"an invalid function", ERROR_INVALID_FUNCTION, ~0u, 0, true},
        {"a holder for a moment", ERROR_SHARING_VIOLATION, 150, 0, false},
        {"a holder past the wait", ERROR_SHARING_VIOLATION, ~0u, ERROR_SHARING_VIOLATION, false},
        {"a disk error", ERROR_WRITE_FAULT, ~0u, ERROR_WRITE_FAULT, false},
    };
    for (const bool itsOwn : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (itsOwn ? ", something of its own" : ", nothing of its own"));
            Folder f;
            if (itsOwn)
                GiveItsOwnAttribute(f.destination);
            TempFolder graveyard;
            const ULONGLONG started = GetTickCount64();
            const PosixRename posix(graveyard.path(), [&]() -> DWORD {
                return GetTickCount64() - started < c.forMs ? c.answer : 0;
            });
            ASSERT_TRUE(posix.patched());
            StepFaults steps;
            const Result result = CopyWhole(f.source, f.destination, f.keep);
            const ULONGLONG took = GetTickCount64() - started;
            EXPECT_EQ(result.error, c.error);
            EXPECT_EQ(ReadBytes(f.destination), c.error ? kOld : kNew);
            const std::vector<std::wstring>& plain = PosixRename::plainRenamesOver();
            EXPECT_EQ(std::find(plain.begin(), plain.end(), f.destination) != plain.end(), c.fallsBack);
            EXPECT_EQ(steps.Count(Step::MoveReplacement), 0) << "the file itself was replaced";
            if (c.answer == ERROR_SHARING_VIOLATION) {
                EXPECT_GE(took, c.forMs == ~0u ? file_replace::kBusyWaitMs - 50 : c.forMs) << "not waited on";
            }
            EXPECT_TRUE(f.Leftovers().empty());
        }
}
