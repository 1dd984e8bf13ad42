#include "window/config_switch.h"

#include "common/error_text.h"
#include "common/scoped_win.h"

#include <vector>

namespace config_switch {

namespace {

constexpr wchar_t kCadConfigFolder[] = L"C:\\Bentley\\Program\\MicroStation\\config\\";
constexpr wchar_t kCustomConfigFolder[] = L"C:\\Zorv\\Bridge\\Graphics\\config\\";
constexpr wchar_t kMsConfigName[] = L"msconfig.cfg";
constexpr wchar_t kSavedStockName[] = L"amsconfig.cfg";
constexpr wchar_t kCustomConfigName[] = L"KVmsconfig.cfg";
constexpr wchar_t kTempPrefix[] = L"zrv"; // temporary copies are named zrvXXXX.tmp

// Large enough to stream quickly, small enough that a big file costs no memory.
constexpr DWORD kChunkBytes = 1 << 20;

std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

bool IsReadOnly(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

ScopedFile OpenForReading(const std::wstring& path) {
    return ScopedFile(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

// Reads up to a chunk; false on a read error.
bool ReadChunk(HANDLE file, std::vector<char>& buffer, DWORD& got) {
    return ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) != FALSE;
}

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
    ScopedFile in = OpenForReading(source);
    if (!in)
        return GetLastError();
    std::vector<char> buffer(kChunkBytes);
    for (;;) {
        DWORD got = 0;
        if (!ReadChunk(in.get(), buffer, got))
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
        ScopedFile out(CreateFileW(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        error = out ? StreamInto(out.get(), source) : GetLastError();
    }
    if (error == 0 && !MoveFileExW(temp, destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error != 0) {
        DeleteFileW(temp);
        return failed(error);
    }
    return std::nullopt;
}

bool SameBytes(const std::wstring& a, const std::wstring& b) {
    ScopedFile first = OpenForReading(a);
    ScopedFile second = OpenForReading(b);
    if (!first || !second)
        return false;
    LARGE_INTEGER firstSize{}, secondSize{};
    if (!GetFileSizeEx(first.get(), &firstSize) || !GetFileSizeEx(second.get(), &secondSize) ||
        firstSize.QuadPart != secondSize.QuadPart)
        return false;
    std::vector<char> one(kChunkBytes), two(kChunkBytes);
    for (;;) {
        DWORD gotOne = 0, gotTwo = 0;
        if (!ReadChunk(first.get(), one, gotOne) || !ReadChunk(second.get(), two, gotTwo) || gotOne != gotTwo)
            return false;
        if (gotOne == 0)
            return true;
        if (std::char_traits<char>::compare(one.data(), two.data(), gotOne) != 0)
            return false;
    }
}

std::optional<CopyFailure> SwitchOn(const ConfigFiles& files) {
    // Without the customization's file there is nothing to switch to, and no way to tell
    // whether MicroStation's file is the customization's: saving it could overwrite the only
    // copy of the stock file. So the plan stops before its first copy.
    if (ScopedFile custom = OpenForReading(files.customConfig); !custom)
        return CopyFailure{files.customConfig, files.msConfig, GetLastError()};
    // When MicroStation already runs on the customization's file (the setting out of step
    // with the files), saving it would overwrite the only copy of the stock file.
    if (!SameBytes(files.msConfig, files.customConfig)) {
        if (auto failure = CopyWhole(files.msConfig, files.savedStock))
            return failure;
        if (auto failure = CopyWhole(files.savedStock, files.customSavedStock))
            return failure;
    }
    return CopyWhole(files.customConfig, files.msConfig);
}

std::optional<CopyFailure> SwitchOff(const ConfigFiles& files) { return CopyWhole(files.savedStock, files.msConfig); }

std::wstring DescribeCopyFailure(const CopyFailure& failure) {
    return DescribeFailure(L"The configuration file\n" + failure.source + L"\ncould not be copied to\n" +
                               failure.destination,
                           failure.error) +
           L"\n\nThe setting was left as it was.";
}

} // namespace config_switch
