#include "common/file_replace.h"

#include "common/link_guard.h"
#include "common/wine_as_root.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>
#include <cwctype>

namespace file_replace {

namespace {

// Short enough that a hold ending is noticed at once, long enough not to spin.
constexpr DWORD kBusyPauseMs = 25;

// Large enough to stream quickly, small enough that a big file costs next to no memory. No
// larger: Wine maps a heap block above 64 KiB afresh for every copy and faults it in page by
// page (about 0.5 ms for 256 KiB), more than the fewer reads save below several megabytes.
// Wine's own CopyFileW streams in 64 KiB too.
constexpr DWORD kChunkBytes = 64 << 10;

StepHook g_hook = nullptr;

DWORD Injected(Step step, const std::wstring& path) {
    return g_hook ? g_hook(step, path) : 0;
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool HasAttribute(const std::wstring& path, DWORD attribute) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & attribute);
}

bool IsReadOnly(const std::wstring& path) {
    return HasAttribute(path, FILE_ATTRIBUTE_READONLY);
}

std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

std::wstring NameOf(const std::wstring& path) {
    return path.substr(path.find_last_of(L"\\/") + 1);
}

std::wstring Hex(unsigned number) {
    std::wstring digits;
    do {
        digits.insert(digits.begin(), L"0123456789ABCDEF"[number % 16]);
        number /= 16;
    } while (number > 0);
    return digits;
}

DWORD LastErrorUnless(BOOL ok) {
    return ok ? 0 : GetLastError();
}

DWORD Rewind(HANDLE file) {
    return LastErrorUnless(SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN));
}

// Room for reading a file a chunk at a time: as large as the file, up to kChunkBytes, and not
// zeroed, since every byte used is read into it first. Small files then cost next to nothing.
class ChunkBuffer {
  public:
    explicit ChunkBuffer(HANDLE file) : size_(ChunkFor(file)), data_(new char[size_]) {}
    const char* data() const { return data_.get(); }
    // Reads the next chunk; false on a read error, got 0 at the end.
    bool Read(HANDLE file, DWORD& got) { return ReadFile(file, data_.get(), size_, &got, nullptr) != FALSE; }

  private:
    static DWORD ChunkFor(HANDLE file) {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file, &size))
            return kChunkBytes;
        return static_cast<DWORD>(std::clamp<LONGLONG>(size.QuadPart, 1, kChunkBytes));
    }

    DWORD size_;
    std::unique_ptr<char[]> data_;
};

DWORD WriteAll(HANDLE file, const char* data, size_t size) {
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, kChunkBytes));
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr))
            return GetLastError();
        if (written == 0)
            return ERROR_WRITE_FAULT;
        data += written;
        size -= written;
    }
    return 0;
}

// Copies what is left of from into to, a chunk at a time; 0 or the error.
DWORD Stream(HANDLE from, HANDLE to, Step writeStep, const std::wstring& toPath) {
    ChunkBuffer buffer(from);
    for (;;) {
        DWORD got = 0;
        if (!buffer.Read(from, got))
            return GetLastError();
        if (got == 0)
            return 0;
        if (const DWORD error = Injected(writeStep, toPath))
            return error;
        if (const DWORD error = WriteAll(to, buffer.data(), got))
            return error;
    }
}

// A temporary file of ours beside a destination, removed again unless it became the
// destination. Nothing can skip the removal: an early return and an exception both end here.
class TempFile {
  public:
    TempFile() = default;
    ~TempFile() {
        file_.reset();
        if (!path_.empty())
            DeleteFileW(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Owns a name chosen by the caller.
    explicit TempFile(std::wstring path) : path_(std::move(path)) {}

    // Makes a new, empty file in folder and keeps it open for writing: one open where
    // GetTempFileNameW and a second open to write would make two.
    DWORD Create(const std::wstring& folder) {
        return RetryWhileHeld(folder, [&]() -> DWORD {
            if (const DWORD error = Injected(Step::CreateTemp, folder))
                return error;
            return CreateNew(folder);
        });
    }
    const std::wstring& path() const { return path_; }
    HANDLE file() const { return file_.get(); }
    void Close() { file_.reset(); }
    // Its name now belongs to something that must stay.
    void Keep() { path_.clear(); }

  private:
    // Named as GetTempFileNameW names them: the prefix, then the first hexadecimal number,
    // counting from one that changes with time, that no file in the folder has yet.
    DWORD CreateNew(const std::wstring& folder) {
        constexpr unsigned kNumbers = 0xFFFF;
        unsigned number = GetTickCount() % kNumbers + 1;
        for (unsigned tried = 0; tried < kNumbers; ++tried, number = number % kNumbers + 1) {
            const std::wstring candidate = folder + L"\\" + kTempPrefix + Hex(number) + L".tmp";
            file_.reset(CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
            if (file_) {
                path_ = candidate;
                return 0;
            }
            if (GetLastError() != ERROR_FILE_EXISTS)
                return GetLastError();
        }
        return ERROR_FILE_EXISTS;
    }

    std::wstring path_;
    ScopedFile file_;
};

// Fills the temporary file with the source's bytes and flushes them to disk, so that a power
// cut after the replace cannot leave a half file in its place. Closes it, ready to be moved.
DWORD Fill(TempFile& temp, HANDLE source) {
    DWORD error = Stream(source, temp.file(), Step::WriteTemp, temp.path());
    if (!error)
        error = Injected(Step::FlushTemp, temp.path());
    if (!error)
        error = LastErrorUnless(FlushFileBuffers(temp.file()));
    temp.Close();
    return error;
}

DWORD MoveInto(const std::wstring& temp, const std::wstring& destination) {
    // Not over a file that appeared meanwhile: that one was nobody's to replace.
    return RetryWhileHeld(destination, [&]() -> DWORD {
        if (const DWORD error = Injected(Step::Replace, destination))
            return error;
        return LastErrorUnless(MoveFileExW(temp.c_str(), destination.c_str(), MOVEFILE_WRITE_THROUGH));
    });
}

// The temporary file takes the destination's place. ReplaceFileW keeps the destination's
// security, attributes and streams; the old file is moved aside under a name of its own
// first, so that a replace failing or ended half way can always be undone.
DWORD ReplaceKeepingRights(const std::wstring& temp, const std::wstring& destination) {
    const DWORD attributes = GetFileAttributesW(destination.c_str());
    TempFile backup(FolderOf(destination) + L"\\" + kAsidePrefix + NameOf(destination));
    const DWORD error = RetryWhileHeld(destination, [&]() -> DWORD {
        if (const DWORD injected = Injected(Step::Replace, destination))
            return injected;
        return LastErrorUnless(
            ReplaceFileW(destination.c_str(), temp.c_str(), backup.path().c_str(), 0, nullptr, nullptr));
    });
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
        // The old file went to the backup name and the copy could not take its place: it goes
        // back. Should even that fail, the backup is all there is of it, and stays.
        if (!MoveFileExW(backup.path().c_str(), destination.c_str(), 0))
            backup.Keep();
        return error;
    }
    // Wine's ReplaceFileW moves the replacement into place without taking over the replaced
    // file's attributes (Windows merges them), so they are set again where they differ; on
    // Windows this changes nothing. Wine keeps no file security of its own, so there is none
    // to lose.
    if (error == 0 && attributes != INVALID_FILE_ATTRIBUTES &&
        GetFileAttributesW(destination.c_str()) != attributes)
        SetFileAttributesW(destination.c_str(), attributes);
    return error;
}

// Writes from's bytes into the destination itself, for a user who may write the file but not
// create or rename files beside it. The old bytes are kept in memory first (configuration
// files are small), and written back if the copy fails part way.
Result WriteInPlace(HANDLE from, const std::wstring& destination) {
    ScopedFile out;
    DWORD error = RetryWhileHeld(destination, [&]() -> DWORD {
        if (const DWORD injected = Injected(Step::OpenInPlace, destination))
            return injected;
        out.reset(CreateFileW(destination.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr));
        return out ? 0 : GetLastError();
    });
    if (error)
        return {error};

    LARGE_INTEGER size{};
    if (!GetFileSizeEx(out.get(), &size))
        return {GetLastError()};
    std::string old(static_cast<size_t>(size.QuadPart), '\0');
    if (!old.empty()) {
        DWORD got = 0;
        if (!ReadFile(out.get(), old.data(), static_cast<DWORD>(old.size()), &got, nullptr))
            return {GetLastError()};
        if (got != old.size())
            return {ERROR_READ_FAULT};
    }

    error = Rewind(from);
    if (!error)
        error = Rewind(out.get());
    if (!error)
        error = Stream(from, out.get(), Step::WriteInPlace, destination);
    if (!error)
        error = LastErrorUnless(SetEndOfFile(out.get()));
    if (!error)
        error = LastErrorUnless(FlushFileBuffers(out.get()));
    if (!error)
        return {};

    DWORD putBack = Injected(Step::PutBack, destination);
    if (!putBack)
        putBack = Rewind(out.get());
    if (!putBack)
        putBack = WriteAll(out.get(), old.data(), old.size());
    if (!putBack)
        putBack = LastErrorUnless(SetEndOfFile(out.get()));
    if (!putBack)
        putBack = LastErrorUnless(FlushFileBuffers(out.get()));
    return {error, putBack == 0};
}

} // namespace

bool IsBriefHold(DWORD error, const std::wstring& path) {
    switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
        return true;
    case ERROR_ACCESS_DENIED:
        return !IsReadOnly(path);
    default:
        return false;
    }
}

DWORD RetryWhileHeld(const std::wstring& path, const std::function<DWORD()>& attempt) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        const DWORD error = attempt();
        if (!IsBriefHold(error, path))
            return error;
        const ULONGLONG waited = GetTickCount64() - start;
        if (waited >= kBusyWaitMs)
            return error;
        Sleep(static_cast<DWORD>(std::min<ULONGLONG>(kBusyPauseMs, kBusyWaitMs - waited)));
    }
}

ScopedFile OpenForReading(const std::wstring& path, DWORD& error) {
    ScopedFile file;
    error = RetryWhileHeld(path, [&]() -> DWORD {
        if (const DWORD injected = Injected(Step::OpenSource, path))
            return injected;
        file.reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        return file ? 0 : GetLastError();
    });
    return file;
}

Comparison SameContents(HANDLE first, HANDLE second, ReadFailure* failure) {
    auto unreadable = [&](HANDLE file) {
        if (failure)
            *failure = {file, GetLastError()};
        return Comparison::Unreadable;
    };
    LARGE_INTEGER firstSize{};
    LARGE_INTEGER secondSize{};
    if (Rewind(first) || !GetFileSizeEx(first, &firstSize))
        return unreadable(first);
    if (Rewind(second) || !GetFileSizeEx(second, &secondSize))
        return unreadable(second);
    if (firstSize.QuadPart != secondSize.QuadPart)
        return Comparison::Different;
    ChunkBuffer one(first);
    ChunkBuffer two(second);
    for (;;) {
        DWORD gotOne = 0;
        DWORD gotTwo = 0;
        if (!one.Read(first, gotOne))
            return unreadable(first);
        if (!two.Read(second, gotTwo))
            return unreadable(second);
        // Same sizes, read alike: a short read means a file changed under the comparison.
        if (gotOne != gotTwo)
            return Comparison::Different;
        if (gotOne == 0)
            return Comparison::Same;
        if (std::char_traits<char>::compare(one.data(), two.data(), gotOne) != 0)
            return Comparison::Different;
    }
}

Result CopyWhole(const std::wstring& source, const std::wstring& destination) {
    // A folder is never replaced by a file, as CopyFileW answers too (Wine's ReplaceFileW
    // would move the folder aside).
    if (HasAttribute(destination, FILE_ATTRIBUTE_DIRECTORY))
        return {ERROR_ACCESS_DENIED};
    if (const DWORD refused = wine_as_root::ReadOnlyRefusal(destination))
        return {refused};
    DWORD error = 0;
    const ScopedFile in = OpenForReading(source, error);
    if (!in)
        return {error};
    const bool replacing = Exists(destination);

    TempFile temp;
    error = temp.Create(FolderOf(destination));
    if (!error) {
        error = Fill(temp, in.get());
        if (error)
            return {error};
        error =
            replacing ? ReplaceKeepingRights(temp.path(), destination) : MoveInto(temp.path(), destination);
        if (!error) {
            temp.Keep();
            return {};
        }
    }
    // Without the right to create or rename files beside the destination, a user who may
    // write it still gets the copy, as a plain copy would give it: from the complete,
    // flushed temporary file when there is one, or else from the source.
    if (!replacing || error != ERROR_ACCESS_DENIED)
        return {error};
    if (temp.path().empty())
        return WriteInPlace(in.get(), destination);
    DWORD ignored = 0;
    const ScopedFile copy = OpenForReading(temp.path(), ignored);
    return copy ? WriteInPlace(copy.get(), destination) : Result{error};
}

DWORD ProveReplaceRights(const std::wstring& folder) {
    TempFile replaced;
    TempFile replacement;
    DWORD error = replaced.Create(folder);
    if (!error)
        error = replacement.Create(folder);
    if (error)
        return error;
    replaced.Close();
    replacement.Close();
    return RetryWhileHeld(replaced.path(), [&] {
        return LastErrorUnless(
            ReplaceFileW(replaced.path().c_str(), replacement.path().c_str(), nullptr, 0, nullptr, nullptr));
    });
}

bool IsTemporaryName(const std::wstring& name) {
    // As TempFile names them: the prefix, one to four hex digits, ".tmp".
    const size_t prefix = std::char_traits<wchar_t>::length(kTempPrefix);
    if (name.size() < prefix + 5 || name.size() > prefix + 8 ||
        CompareStringOrdinal(name.c_str(), static_cast<int>(prefix), kTempPrefix, -1, TRUE) != CSTR_EQUAL ||
        CompareStringOrdinal(name.c_str() + name.size() - 4, 4, L".tmp", -1, TRUE) != CSTR_EQUAL)
        return false;
    for (size_t i = prefix; i < name.size() - 4; ++i)
        if (!iswxdigit(name[i]))
            return false;
    return true;
}

namespace {

// True for a file moved aside while its copy took the place of one of the replaceable names.
bool IsAsideOf(const std::wstring& name, const std::vector<std::wstring>& replaceable) {
    const size_t aside = std::char_traits<wchar_t>::length(kAsidePrefix);
    if (name.size() <= aside ||
        CompareStringOrdinal(name.c_str(), static_cast<int>(aside), kAsidePrefix, -1, TRUE) != CSTR_EQUAL)
        return false;
    const std::wstring rest = name.substr(aside);
    return std::any_of(replaceable.begin(), replaceable.end(), [&](const std::wstring& replaced) {
        return CompareStringOrdinal(rest.c_str(), -1, replaced.c_str(), -1, TRUE) == CSTR_EQUAL;
    });
}

} // namespace

std::vector<std::wstring> Leftovers(const std::wstring& folder,
                                    const std::vector<std::wstring>& replaceable) {
    // Every name of ours starts with the prefix, so only those are listed: a search is the
    // dearest part of a small switch. A link is never ours, whatever its name: it is left
    // alone, so that nothing is moved or removed through it.
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW((folder + L"\\" + kTempPrefix + L"*").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    std::vector<std::wstring> names;
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            (IsAsideOf(name, replaceable) || IsTemporaryName(name)) &&
            !link_guard::IsLink(folder + L"\\" + name))
            names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

void RecoverInterrupted(const std::wstring& folder, const std::vector<std::wstring>& replaceable) {
    const size_t aside = std::char_traits<wchar_t>::length(kAsidePrefix);
    for (const std::wstring& name : Leftovers(folder, replaceable)) {
        const std::wstring path = folder + L"\\" + name;
        if (IsAsideOf(name, replaceable)) {
            // Its copy never took its place: it goes back. Once the copy is in place, it is an
            // old version that the caller kept wherever it needed keeping.
            const std::wstring destination = folder + L"\\" + name.substr(aside);
            if (!Exists(destination))
                MoveFileExW(path.c_str(), destination.c_str(), MOVEFILE_WRITE_THROUGH);
            else
                DeleteFileW(path.c_str());
        } else {
            DeleteFileW(path.c_str());
        }
    }
}

StepHook SetStepHook(StepHook hook) {
    return std::exchange(g_hook, hook);
}

} // namespace file_replace
