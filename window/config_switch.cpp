#include "window/config_switch.h"

#include "common/error_text.h"
#include "common/scoped_win.h"

#include <algorithm>
#include <memory>

namespace config_switch {

namespace {

constexpr wchar_t kCadConfigFolder[] = L"C:\\Bentley\\Program\\MicroStation\\config\\";
constexpr wchar_t kCustomConfigFolder[] = L"C:\\Zorv\\Bridge\\Graphics\\config\\";
constexpr wchar_t kMsConfigName[] = L"msconfig.cfg";
constexpr wchar_t kSavedStockName[] = L"amsconfig.cfg";
constexpr wchar_t kCustomConfigName[] = L"KVmsconfig.cfg";
constexpr wchar_t kTempPrefix[] = L"zrv"; // temporary copies are named zrvXXXX.tmp

// Large enough to stream quickly, small enough that a big file costs next to no memory.
constexpr DWORD kChunkBytes = 256 << 10;

std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

bool IsReadOnly(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

// Another program (a virus scanner, an indexer) often holds a file for a moment. Such a
// failure is tried again a few times, for well under a second in all, before it counts.
constexpr int kBusyTries = 5;
constexpr DWORD kBusyPauseMs = 100;

template <typename Attempt> DWORD RetryWhileBusy(Attempt attempt) {
    for (int tries = 1;; ++tries) {
        const DWORD error = attempt();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) || tries == kBusyTries)
            return error;
        Sleep(kBusyPauseMs);
    }
}

ScopedFile OpenForReading(const std::wstring& path) {
    return ScopedFile(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

// Opens for reading, waiting out a brief hold by another program; error says why not.
ScopedFile OpenForReadingWhenFree(const std::wstring& path, DWORD& error) {
    ScopedFile file;
    error = RetryWhileBusy([&] {
        file = OpenForReading(path);
        return file ? 0 : GetLastError();
    });
    return file;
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

bool WriteAll(HANDLE file, const char* data, DWORD size) {
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(file, data, size, &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

// Streams source into the already created temporary file; 0 or the error.
DWORD StreamInto(HANDLE target, const std::wstring& source) {
    DWORD error = 0;
    ScopedFile in = OpenForReadingWhenFree(source, error);
    if (!in)
        return error;
    ChunkBuffer buffer(in.get());
    for (;;) {
        DWORD got = 0;
        if (!buffer.Read(in.get(), got))
            return GetLastError();
        if (got == 0)
            break;
        if (!WriteAll(target, buffer.data(), got))
            return GetLastError();
    }
    // On disk before it replaces anything, so a power cut cannot leave a half file in place.
    return FlushFileBuffers(target) ? 0 : GetLastError();
}

} // namespace

ConfigFiles InstalledFiles() {
    return {std::wstring(kCadConfigFolder) + kMsConfigName, std::wstring(kCadConfigFolder) + kSavedStockName,
            std::wstring(kCustomConfigFolder) + kSavedStockName,
            std::wstring(kCustomConfigFolder) + kCustomConfigName};
}

std::optional<CopyFailure> CopyWhole(const std::wstring& source, const std::wstring& destination) {
    auto failed = [&](DWORD error) { return CopyFailure{source, destination, error}; };

    // Windows refuses to replace a read-only file. Wine running as root does not (the Unix
    // permissions let root write anything), so the attribute is tested here to behave the
    // same on both.
    if (IsReadOnly(destination))
        return failed(ERROR_ACCESS_DENIED);
    if (GetFileAttributesW(source.c_str()) == INVALID_FILE_ATTRIBUTES)
        return failed(GetLastError());

    wchar_t temp[MAX_PATH];
    if (!GetTempFileNameW(FolderOf(destination).c_str(), kTempPrefix, 0, temp))
        return failed(GetLastError());

    DWORD error = 0;
    {
        ScopedFile out(
            CreateFileW(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        error = out ? StreamInto(out.get(), source) : GetLastError();
    }
    if (error == 0)
        error = RetryWhileBusy([&] {
            return MoveFileExW(temp, destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                       ? 0
                       : GetLastError();
        });
    if (error != 0) {
        DeleteFileW(temp);
        return failed(error);
    }
    return std::nullopt;
}

namespace {

// Compares two files opened for reading from their start.
bool SameContents(HANDLE first, HANDLE second) {
    LARGE_INTEGER firstSize{}, secondSize{};
    if (!GetFileSizeEx(first, &firstSize) || !GetFileSizeEx(second, &secondSize) ||
        firstSize.QuadPart != secondSize.QuadPart)
        return false;
    ChunkBuffer one(first), two(second);
    for (;;) {
        DWORD gotOne = 0, gotTwo = 0;
        if (!one.Read(first, gotOne) || !two.Read(second, gotTwo) || gotOne != gotTwo)
            return false;
        if (gotOne == 0)
            return true;
        if (std::char_traits<char>::compare(one.data(), two.data(), gotOne) != 0)
            return false;
    }
}

} // namespace

bool SameBytes(const std::wstring& a, const std::wstring& b) {
    DWORD ignored = 0;
    const ScopedFile first = OpenForReadingWhenFree(a, ignored);
    const ScopedFile second = OpenForReadingWhenFree(b, ignored);
    return first && second && SameContents(first.get(), second.get());
}

std::optional<CopyFailure> SwitchOn(const ConfigFiles& files) {
    // Saving MicroStation's file is only safe once it is known not to be the customization's
    // (the setting out of step with the files): saving that would overwrite the only copy of
    // the stock file. So both must be readable before anything is copied. The customization's
    // file stays open (others may only read it) until the plan is done, so that no other
    // program can change it between the comparison and the copy.
    DWORD error = 0;
    const ScopedFile custom = OpenForReadingWhenFree(files.customConfig, error);
    if (!custom)
        return CopyFailure{files.customConfig, files.msConfig, error};
    bool customInstalled = false;
    {
        // Closed again before the last copy replaces it.
        const ScopedFile installed = OpenForReadingWhenFree(files.msConfig, error);
        if (!installed)
            return CopyFailure{files.msConfig, files.savedStock, error};
        customInstalled = SameContents(installed.get(), custom.get());
    }
    if (!customInstalled) {
        if (auto failure = CopyWhole(files.msConfig, files.savedStock))
            return failure;
        if (auto failure = CopyWhole(files.savedStock, files.customSavedStock))
            return failure;
    }
    return CopyWhole(files.customConfig, files.msConfig);
}

std::optional<CopyFailure> SwitchOff(const ConfigFiles& files) {
    return CopyWhole(files.savedStock, files.msConfig);
}

std::wstring DescribeCopyFailure(const CopyFailure& failure) {
    return DescribeFailure(L"The configuration file\n" + failure.source + L"\ncould not be copied to\n" +
                               failure.destination,
                           failure.error) +
           L"\n\nThe setting was left as it was.";
}

} // namespace config_switch
