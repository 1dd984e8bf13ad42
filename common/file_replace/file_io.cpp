#include "common/file_replace/file_io.h"

#include "common/file_facts.h"
#include "common/system_function.h"

#include <algorithm>
#include <memory>
#include <utility>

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

// The wait that RetryWhileHeld may still spend on this thread, while a OneWaitForHolds lives.
thread_local DWORD* t_sharedWaitLeft = nullptr;

// The size of an open file, or -1 when the system cannot tell.
LONGLONG SizeOfOpen(HANDLE file) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(file, &size) ? size.QuadPart : -1;
}

// Room for reading a file a chunk at a time: as large as the file, up to kChunkBytes, and not
// zeroed, since every byte used is read into it first. Small files then cost next to nothing.
// The files read are open sharing reading only (OpenForReading), so their size cannot change
// while they are read: once that many bytes are in, the end is known without one more read.
class ChunkBuffer {
  public:
    explicit ChunkBuffer(LONGLONG fileSize)
        : size_(fileSize < 0 ? kChunkBytes
                             : static_cast<DWORD>(std::clamp<LONGLONG>(fileSize, 1, kChunkBytes))),
          left_(fileSize), data_(new char[size_]) {}
    const char* data() const { return data_.get(); }
    // Reads the next chunk; false on a read error, got 0 at the end.
    bool Read(HANDLE file, DWORD& got) {
        got = 0;
        if (left_ == 0)
            return true;
        if (!ReadFile(file, data_.get(), size_, &got, nullptr))
            return false;
        if (left_ > 0)
            left_ = got == 0 ? 0 : std::max<LONGLONG>(left_ - got, 0);
        return true;
    }

  private:
    DWORD size_;
    LONGLONG left_; // bytes still to come; -1 when the size is not known
    std::unique_ptr<char[]> data_;
};

} // namespace

bool IsBriefHold(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

OneWaitForHolds::OneWaitForHolds() : outer_(t_sharedWaitLeft) {
    t_sharedWaitLeft = &left_;
}

OneWaitForHolds::~OneWaitForHolds() {
    t_sharedWaitLeft = outer_;
}

DWORD RetryWhileHeld(const std::wstring& /*path*/, const std::function<DWORD()>& attempt) {
    DWORD ownLeft = kBusyWaitMs;
    DWORD& left = t_sharedWaitLeft ? *t_sharedWaitLeft : ownLeft;
    // Measured from the first answer, not pause by pause: the tick count moves in steps of its
    // own (16 ms under Wine), so a short sleep can read as none.
    const ULONGLONG start = GetTickCount64();
    const DWORD mayWait = left;
    for (bool slept = false;; slept = true) {
        const DWORD error = attempt();
        const ULONGLONG waited = GetTickCount64() - start;
        if (!IsBriefHold(error) || waited >= mayWait) {
            if (slept)
                left -= static_cast<DWORD>(std::min<ULONGLONG>(waited, mayWait));
            return error;
        }
        Sleep(static_cast<DWORD>(std::min<ULONGLONG>(kBusyPauseMs, mayWait - waited)));
    }
}

namespace {

// A file or folder opened to be flushed: FlushFileBuffers needs write access.
ScopedFile OpenToFlush(const std::wstring& path, DWORD flags) {
    return ScopedFile(
        CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
}

} // namespace

bool FlushToDisk(const std::wstring& path) {
    const ScopedFile file = OpenToFlush(path, 0);
    if (file)
        FlushFileBuffers(file.get());
    return static_cast<bool>(file);
}

void FlushFolder(const std::wstring& folder) {
    const ScopedFile handle = OpenToFlush(folder, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle)
        FlushFileBuffers(handle.get());
}

ScopedFile OpenForReading(const std::wstring& path, DWORD& error) {
    ScopedFile file;
    error = RetryStep(Step::OpenSource, path, [&]() -> DWORD {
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
    ChunkBuffer one(firstSize.QuadPart);
    ChunkBuffer two(secondSize.QuadPart);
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

namespace {

SecurityReader g_securityReader = nullptr;

} // namespace

SecurityReader SetSecurityReader(SecurityReader reader) {
    return std::exchange(g_securityReader, reader);
}

std::vector<BYTE> SecurityOf(HANDLE file, SECURITY_INFORMATION parts, DWORD& error) {
    static const SecurityReader system = system_function::FunctionOf<SecurityReader>(
        system_function::SystemDll(L"advapi32.dll"), "GetKernelObjectSecurity");
    const SecurityReader query = g_securityReader ? g_securityReader : system;
    error = ERROR_PROC_NOT_FOUND;
    std::vector<BYTE> descriptor(256);
    DWORD needed = 0;
    for (int tries = 0; query && tries < 2; ++tries) {
        if (query(file, parts, descriptor.data(), static_cast<DWORD>(descriptor.size()), &needed)) {
            descriptor.resize(std::min<std::size_t>(needed, descriptor.size()));
            error = 0;
            return descriptor;
        }
        error = GetLastError();
        if (error != ERROR_INSUFFICIENT_BUFFER)
            break;
        descriptor.resize(needed);
    }
    return {};
}

StepHook SetStepHook(StepHook hook) {
    return std::exchange(g_hook, hook);
}

DWORD Injected(Step step, const std::wstring& path) {
    return g_hook ? g_hook(step, path) : 0;
}

DWORD RetryStep(Step step, const std::wstring& path, const std::function<DWORD()>& call) {
    return RetryWhileHeld(path, [&]() -> DWORD {
        if (const DWORD injected = Injected(step, path))
            return injected;
        return call();
    });
}

DWORD LastErrorUnless(BOOL ok) {
    return ok ? 0 : GetLastError();
}

DWORD Rewind(HANDLE file) {
    return LastErrorUnless(SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN));
}

DWORD ReadToEnd(HANDLE file, std::string& bytes) {
    char chunk[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr))
            return GetLastError();
        if (got == 0)
            return 0;
        bytes.append(chunk, got);
    }
}

DWORD WriteAll(HANDLE file, const char* data, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, kChunkBytes));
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

DWORD Stream(HANDLE from, HANDLE to, Step writeStep, const std::wstring& toPath) {
    std::vector<StreamTarget> one{{to, &toPath}};
    StreamToEach(from, one, writeStep);
    return one.front().error;
}

void StreamToEach(HANDLE from, std::vector<StreamTarget>& to, Step writeStep) {
    ChunkBuffer buffer(SizeOfOpen(from));
    for (std::size_t writing = to.size(); writing > 0;) {
        DWORD got = 0;
        if (!buffer.Read(from, got)) {
            const DWORD error = GetLastError();
            for (StreamTarget& target : to)
                if (!target.error)
                    target.error = error;
            return;
        }
        if (got == 0)
            return;
        for (StreamTarget& target : to) {
            if (target.error)
                continue;
            target.error = Injected(writeStep, *target.path);
            if (!target.error)
                target.error = WriteAll(target.file, buffer.data(), got);
            if (target.error)
                --writing;
        }
    }
}

DWORD RenameToFlush::Open(const std::wstring& path) {
    const DWORD error = RetryStep(Step::OpenToRename, path, [&]() -> DWORD {
        file_.reset(CreateFileW(path.c_str(), DELETE | GENERIC_WRITE | READ_CONTROL, kShareAll, nullptr,
                                OPEN_EXISTING, 0, nullptr));
        return file_ ? 0 : GetLastError();
    });
    if (!error)
        return 0;
    const std::wstring folder = file_facts::FolderOf(path);
    const DWORD folderError = RetryStep(Step::OpenToRename, folder, [&]() -> DWORD {
        folder_ = OpenToFlush(folder, FILE_FLAG_BACKUP_SEMANTICS);
        return folder_ ? 0 : GetLastError();
    });
    return folderError ? error : 0;
}

namespace {

// Answers of the rename by handle with POSIX semantics that mean the system or the volume does
// not do it: ERROR_INVALID_PARAMETER (a volume without it, such as FAT, and Windows before 10
// 1607, whose STATUS_INVALID_INFO_CLASS reads as this code too; Wine 8 for every file),
// ERROR_NOT_SUPPORTED and ERROR_INVALID_FUNCTION (a file system or a share without the call).
// Every other answer is the rename's own: a sharing violation is a holder to wait for.
bool RenameByHandleUnavailable(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_INVALID_FUNCTION;
}

} // namespace

DWORD RenameOpenFile(HANDLE file, const std::wstring& to, bool over) {
    if (over) {
        // The class and its flags: the headers declare the class only for a newer Windows than
        // the program asks for, which it still runs on.
        constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
        std::vector<BYTE> info =
            RenameInfo(to, FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS);
        if (SetFileInformationByHandle(file, kFileRenameInfoEx, info.data(), static_cast<DWORD>(info.size())))
            return 0;
        const DWORD error = GetLastError();
        if (!RenameByHandleUnavailable(error))
            return error;
    }
    // FileRenameInfo reads the same structure, its first byte as ReplaceIfExists.
    std::vector<BYTE> info = RenameInfo(to, over ? TRUE : FALSE);
    return LastErrorUnless(
        SetFileInformationByHandle(file, FileRenameInfo, info.data(), static_cast<DWORD>(info.size())));
}

DWORD RenameToFlush::Rename(const std::wstring& from, const std::wstring& to, bool over) {
    if (file_)
        return RenameOpenFile(file_.get(), to, over);
    const DWORD replace = over ? MOVEFILE_REPLACE_EXISTING : 0;
    return LastErrorUnless(MoveFileExW(from.c_str(), to.c_str(), replace | MOVEFILE_WRITE_THROUGH));
}

bool RenameToFlush::Flush(const std::wstring& path) {
    if (file_)
        return FlushFileBuffers(file_.get()) != FALSE;
    if (FlushToDisk(path))
        return true;
    if (folder_)
        FlushFileBuffers(folder_.get());
    return false;
}

std::vector<BYTE> RenameInfo(const std::wstring& to, DWORD flags) {
    std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->Flags = flags;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
    std::char_traits<wchar_t>::copy(info->FileName, to.c_str(), to.size() + 1);
    return buffer;
}

DWORD MoveAndFlush(const std::wstring& from, const std::wstring& to) {
    RenameToFlush moved;
    DWORD error = moved.Open(from);
    if (!error)
        error = moved.Rename(from, to, false);
    if (!error)
        moved.Flush(to);
    return error;
}

bool ForEachNamedStream(const std::wstring& path, const std::function<void(const wchar_t* name)>& each) {
    WIN32_FIND_STREAM_DATA stream{};
    HANDLE found = FindFirstStreamW(path.c_str(), FindStreamInfoStandard, &stream, 0);
    if (found == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_HANDLE_EOF;
    do {
        if (CompareStringOrdinal(stream.cStreamName, -1, L"::$DATA", -1, TRUE) != CSTR_EQUAL)
            each(stream.cStreamName);
    } while (FindNextStreamW(found, &stream));
    const bool listed = GetLastError() == ERROR_HANDLE_EOF;
    FindClose(found);
    return listed;
}

void FlushNamedStreams(const std::wstring& path) {
    ForEachNamedStream(path, [&](const wchar_t* name) { FlushToDisk(path + name); });
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

} // namespace file_replace
