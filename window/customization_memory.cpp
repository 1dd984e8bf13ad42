#include "window/customization_memory.h"

#include "common/content_fingerprint.h"
#include "common/file_facts.h"
#include "common/file_replace.h"
#include "common/scoped_win.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace customization_memory {

struct Remembered {
    std::string fingerprint;
    ULONGLONG size = 0;
    ULONGLONG written = 0; // the customization's file's last write time then
    std::string head;      // the fingerprint of its first kHeadBytes
    std::string quick;     // their quick sum (QuickSumOf); empty in a line written before it was kept
};

namespace {

// A content's first bytes, fingerprinted apart: a file of a remembered size whose first bytes
// differ is told from it without reading it whole (SHA-256 runs at some 150 MB/s under Wine).
constexpr ULONGLONG kHeadBytes = 4096;

// The memory file's bytes; empty when there is none. A file that is there but cannot be read is
// an error: a switch must not take what it remembers for nothing.
DWORD ReadMemory(const std::wstring& memoryFile, std::string& bytes) {
    bytes.clear();
    if (memoryFile.empty())
        return 0;
    DWORD error = 0;
    const ScopedFile file = file_replace::OpenForReading(memoryFile, error);
    if (!file)
        return file_facts::IsNotFound(error) ? 0 : error;
    return file_replace::ReadToEnd(file.get(), bytes);
}

// One remembered content a line; a line that does not read as one is passed over. Read with the C
// runtime's sscanf: a string stream would link the C++ library's locales into the program, most of
// its size.
std::vector<Remembered> Parse(const std::string& bytes) {
    std::vector<Remembered> memory;
    for (std::size_t from = 0; from < bytes.size();) {
        std::size_t end = bytes.find('\n', from);
        if (end == std::string::npos)
            end = bytes.size();
        const std::string line = bytes.substr(from, end - from);
        from = end + 1;
        char fingerprint[129] = {};
        char head[129] = {};
        char quick[17] = {};
        Remembered entry;
        if (std::sscanf(line.c_str(), "%128s %llu %llx %128s %16s", fingerprint, &entry.size, &entry.written,
                        head, quick) >= 4) {
            entry.fingerprint = fingerprint;
            entry.head = head;
            entry.quick = quick;
            memory.push_back(entry);
        }
    }
    return memory;
}

// The 64-bit FNV-1a sum of an open file's first kHeadBytes, in hexadecimal: it tells most files of
// a remembered size from the content remembered without the system's cryptography, whose first
// use costs Wine some 5 ms (its bcrypt loads GnuTLS). Two sums that match say nothing: the
// fingerprints decide.
DWORD QuickSumOf(HANDLE file, std::string& sum) {
    if (const DWORD error = file_replace::Rewind(file))
        return error;
    char bytes[kHeadBytes];
    DWORD got = 0;
    DWORD total = 0;
    while (total < kHeadBytes) {
        if (!ReadFile(file, bytes + total, static_cast<DWORD>(kHeadBytes) - total, &got, nullptr))
            return GetLastError();
        if (got == 0)
            break;
        total += got;
    }
    unsigned long long hash = 14695981039346656037ULL;
    for (DWORD i = 0; i < total; ++i)
        hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ULL;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", hash);
    sum = text;
    return 0;
}

ULONGLONG Combined(DWORD high, DWORD low) {
    return (static_cast<ULONGLONG>(high) << 32) | low;
}

std::string Narrow(const std::wstring& hex) {
    return std::string(hex.begin(), hex.end()); // hexadecimal digits only
}

// What is told of one open file's content, each part worked out once, when first asked.
class ContentSums {
  public:
    explicit ContentSums(HANDLE file) : file_(file) {}

    // 0 when the content may be the one entry remembers (every part asked agrees: the whole
    // fingerprint last), ERROR_NO_MATCH when it is not, otherwise why the file could not be read.
    DWORD Against(const Remembered& entry) {
        if (!entry.quick.empty()) {
            if (quick_.empty())
                if (const DWORD error = QuickSumOf(file_, quick_))
                    return error;
            if (quick_ != entry.quick)
                return ERROR_NO_MATCH;
        }
        if (const DWORD error = Fingerprint(head_, kHeadBytes))
            return error;
        if (head_ != entry.head)
            return ERROR_NO_MATCH;
        if (const DWORD error = Fingerprint(whole_, ~0ULL))
            return error;
        return whole_ == entry.fingerprint ? 0 : ERROR_NO_MATCH;
    }

  private:
    DWORD Fingerprint(std::string& mine, ULONGLONG upTo) {
        if (!mine.empty())
            return 0;
        std::wstring fingerprint;
        if (const DWORD error = content_fingerprint::Of(file_, fingerprint, upTo))
            return error;
        mine = Narrow(fingerprint);
        return 0;
    }

    HANDLE file_;
    std::string quick_;
    std::string head_;
    std::string whole_;
};

} // namespace

Memory::Memory(const std::wstring& memoryFile) : memoryFile_(memoryFile) {
    readError_ = ReadMemory(memoryFile, bytes_);
    if (!readError_)
        entries_ = Parse(bytes_);
}

Memory::~Memory() = default;

Comparison Memory::Holds(HANDLE file, const std::wstring& path, UnreadFile* unread) const {
    if (readError_) {
        if (unread)
            *unread = {memoryFile_, readError_};
        return Comparison::Unreadable;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        if (unread)
            *unread = {path, GetLastError()};
        return Comparison::Unreadable;
    }
    // Narrowed down by size, then by the first bytes' quick sum and fingerprint, then by the whole
    // content.
    ContentSums sums(file);
    for (const Remembered& entry : entries_) {
        if (entry.size != static_cast<ULONGLONG>(size.QuadPart))
            continue;
        const DWORD answer = sums.Against(entry);
        if (answer == 0)
            return Comparison::Same;
        // Where the system has no SHA-256, nothing was ever remembered with it.
        if (answer == ERROR_NO_MATCH || answer == ERROR_NOT_SUPPORTED)
            continue;
        if (unread)
            *unread = {path, answer};
        return Comparison::Unreadable;
    }
    return Comparison::Different;
}

DWORD Memory::Remember(HANDLE customFile) {
    if (memoryFile_.empty())
        return 0;
    if (readError_)
        return readError_;
    // Size and write time alone: GetFileInformationByHandle also asks for the volume's serial
    // number, which costs Wine about a millisecond.
    LARGE_INTEGER length{};
    FILETIME lastWrite{};
    if (!GetFileSizeEx(customFile, &length) || !GetFileTime(customFile, nullptr, nullptr, &lastWrite))
        return GetLastError();
    Remembered entry;
    entry.size = static_cast<ULONGLONG>(length.QuadPart);
    entry.written = Combined(lastWrite.dwHighDateTime, lastWrite.dwLowDateTime);
    // The file as it was when remembered, by size and last write time, is not read again: every
    // routine ON would otherwise pay for reading it whole. A new release copied in keeps the
    // write time of its own making, which no earlier one of the same size had.
    if (std::any_of(entries_.begin(), entries_.end(), [&](const Remembered& known) {
            return known.size == entry.size && known.written == entry.written;
        }))
        return 0;
    std::wstring fingerprint;
    std::wstring head;
    DWORD error = content_fingerprint::Of(customFile, fingerprint);
    if (!error)
        error = content_fingerprint::Of(customFile, head, kHeadBytes);
    if (error)
        return error == ERROR_NOT_SUPPORTED ? 0 : error;
    if (const DWORD unread = QuickSumOf(customFile, entry.quick))
        return unread;
    entry.fingerprint = Narrow(fingerprint);
    entry.head = Narrow(head);
    char line[200];
    std::snprintf(line, sizeof line, "%s %llu %016llx %s %s\r\n", entry.fingerprint.c_str(), entry.size,
                  entry.written, entry.head.c_str(), entry.quick.c_str());
    std::string bytes = bytes_;
    if (!bytes.empty() && bytes.back() != '\n')
        bytes += "\r\n";
    bytes += line;
    // Replaced whole: the lines it had, and the new one, or as it was.
    if (const DWORD notWritten = file_replace::WriteWhole(bytes, memoryFile_).error)
        return notWritten;
    bytes_ = std::move(bytes);
    entries_.push_back(entry);
    return 0;
}

Comparison IsRemembered(const std::wstring& memoryFile, HANDLE file, const std::wstring& path,
                        UnreadFile* unread) {
    return Memory(memoryFile).Holds(file, path, unread);
}

bool EarlierReleaseInstalled(const config_paths::ConfigFiles& files) {
    DWORD error = 0;
    const ScopedFile installed = file_replace::OpenForReading(files.msConfig, error);
    const ScopedFile custom = file_replace::OpenForReading(files.customConfig, error);
    if (!installed || !custom)
        return false;
    if (file_replace::SameContents(installed.get(), custom.get()) != Comparison::Different)
        return false;
    return IsRemembered(files.memoryFile, installed.get(), files.msConfig) == Comparison::Same;
}

} // namespace customization_memory
