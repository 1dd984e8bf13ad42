#include "common/file_replace/in_place_journal.h"

#include "common/file_replace/temporary_names.h"
#include "common/file_facts.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace file_replace {

namespace {

// The journal file's format, for its writer and its reader alike: a header, the destination's
// path (pathChars UTF-16 characters), then the destination's old bytes. It counts once it is
// complete (flushed whole, then its state set and flushed), which it is before the first byte
// is written into the destination.
struct Header {
    char magic[8];
    std::uint32_t state;
    std::uint32_t pathChars;
};
constexpr char kKeepMagic[] = "ZRVKEEP1";
enum State : std::uint32_t { kWriting = 0, kComplete = 1, kDone = 2 };
// The longest path Windows opens: a header that names a longer one is not ours.
constexpr std::uint32_t kLongestPath = 32767;

LONGLONG DataOffset(std::size_t pathChars) {
    return static_cast<LONGLONG>(sizeof(Header) + pathChars * sizeof(wchar_t));
}

DWORD SetState(HANDLE file, State state) {
    LARGE_INTEGER at{};
    at.QuadPart = offsetof(Header, state);
    DWORD error = LastErrorUnless(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
    if (!error)
        error = WriteAll(file, reinterpret_cast<const char*>(&state), sizeof(state));
    if (!error)
        error = LastErrorUnless(FlushFileBuffers(file));
    return error;
}

// Streams the kept bytes of the journal file open as from into to, from to's start, cuts to
// there and flushes it.
DWORD PutBackFrom(HANDLE from, std::size_t pathChars, HANDLE to, const std::wstring& toPath) {
    LARGE_INTEGER at{};
    at.QuadPart = DataOffset(pathChars);
    DWORD error = LastErrorUnless(SetFilePointerEx(from, at, nullptr, FILE_BEGIN));
    if (!error)
        error = Rewind(to);
    if (!error)
        error = Stream(from, to, Step::PutBack, toPath);
    if (!error)
        error = LastErrorUnless(SetEndOfFile(to));
    if (!error)
        error = LastErrorUnless(FlushFileBuffers(to));
    return error;
}

// The journal's writer: the destination's old bytes, kept in a file of the engine's own in the
// keep folder while a copy is written into the destination: on disk, not in memory, so that no
// size is too large and a kill in the middle loses nothing.
class KeptBytes {
  public:
    KeptBytes() = default;
    KeptBytes(const KeptBytes&) = delete;
    KeptBytes& operator=(const KeptBytes&) = delete;

    // Copies what from holds, from its start, into a new file in folder.
    DWORD Keep(const std::wstring& folder, const std::wstring& destination, HANDLE from) {
        CreateDirectoryW(folder.c_str(), nullptr);
        TempFile file;
        DWORD error =
            file.Create(folder, TemporaryNames::Numbered::Keep, Step::KeepOld, GENERIC_READ | GENERIC_WRITE);
        if (error)
            return error;
        Header header{};
        std::char_traits<char>::copy(header.magic, kKeepMagic, sizeof(header.magic));
        header.state = kWriting;
        header.pathChars = static_cast<std::uint32_t>(destination.size());
        error = WriteAll(file.file(), reinterpret_cast<const char*>(&header), sizeof(header));
        if (!error)
            error = WriteAll(file.file(), reinterpret_cast<const char*>(destination.data()),
                             destination.size() * sizeof(wchar_t));
        if (!error)
            error = Rewind(from);
        if (!error)
            error = Stream(from, file.file(), Step::KeepOld, file.path());
        if (!error)
            error = LastErrorUnless(FlushFileBuffers(file.file()));
        if (!error)
            error = SetState(file.file(), kComplete);
        if (error)
            return error;
        // From here on only Done removes it, through its creating handle: the destination is
        // about to change.
        pathChars_ = destination.size();
        path_ = file.path();
        file_ = file.Keep();
        return 0;
    }

    // Writes the kept bytes back into to, from its start, and cuts it there.
    DWORD PutBack(HANDLE to, const std::wstring& toPath) {
        return PutBackFrom(file_.get(), pathChars_, to, toPath);
    }

    // The copy went through, or its old bytes are back: they are needed no longer.
    void Done() {
        SetState(file_.get(), kDone);
        RemoveOurs(file_, path_);
        path_.clear();
    }

    // The old bytes could not be put back: the file stays, and its path is where they are.
    const std::wstring& path() const { return path_; }

  private:
    ScopedFile file_;   // the creating handle, once complete
    std::wstring path_; // set once complete
    std::size_t pathChars_ = 0;
};

// Opens an existing file (or, with OPEN_ALWAYS, a new one) to write into it by name, sharing
// nothing: a program that holds it open keeps it from being written into (a reader would see it
// half written), and none can open it meanwhile. A file with other names (hard links) is
// refused with ERROR_NOT_SUPPORTED: a write into it would reach every one of them.
DWORD OpenToWriteInto(const std::wstring& path, DWORD access, DWORD creation, ScopedFile& out) {
    out.reset(CreateFileW(path.c_str(), access, 0, nullptr, creation, 0, nullptr));
    if (!out)
        return GetLastError();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(out.get(), &info))
        return GetLastError();
    if (info.nNumberOfLinks > 1) {
        out.reset();
        return ERROR_NOT_SUPPORTED;
    }
    return 0;
}

} // namespace

Result WriteInPlace(HANDLE from, const std::wstring& destination, const std::wstring& keepFolder) {
    ScopedFile out;
    DWORD error = RetryStep(Step::OpenInPlace, destination, [&]() -> DWORD {
        return OpenToWriteInto(destination, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, out);
    });
    if (error)
        return {error};

    KeptBytes kept;
    error = kept.Keep(keepFolder, destination, out.get());
    if (error)
        return {error};

    error = Rewind(from);
    if (!error)
        error = Rewind(out.get());
    if (!error)
        error = Stream(from, out.get(), Step::WriteInPlace, destination);
    if (!error)
        error = LastErrorUnless(SetEndOfFile(out.get()));
    if (!error)
        error = LastErrorUnless(FlushFileBuffers(out.get()));
    if (!error) {
        kept.Done();
        return {};
    }
    if (kept.PutBack(out.get(), destination) == 0) {
        kept.Done();
        return {error};
    }
    return {error, false, kept.path()};
}

DWORD KeptBytesReader::Open(const std::wstring& path) {
    path_ = path;
    DWORD error = 0;
    file_ = OpenForReading(path, error);
    if (!file_)
        return error;
    Header header{};
    DWORD got = 0;
    if (!ReadFile(file_.get(), &header, sizeof(header), &got, nullptr) || got != sizeof(header) ||
        std::char_traits<char>::compare(header.magic, kKeepMagic, sizeof(header.magic)) != 0 ||
        header.pathChars == 0 || header.pathChars > kLongestPath)
        return 0;
    std::wstring named(header.pathChars, L'\0');
    const DWORD pathBytes = header.pathChars * sizeof(wchar_t);
    if (!ReadFile(file_.get(), named.data(), pathBytes, &got, nullptr) || got != pathBytes)
        return 0;
    destination_ = std::move(named);
    ours_ = true;
    complete_ = header.state == kComplete;
    return 0;
}

DWORD KeptBytesReader::PutBack() {
    if (const DWORD refused = file_facts::ReadOnlyRefusal(destination_))
        return refused;
    ScopedFile out;
    DWORD error = RetryWhileHeld(
        destination_, [&] { return OpenToWriteInto(destination_, GENERIC_WRITE, OPEN_ALWAYS, out); });
    if (!error)
        error = PutBackFrom(file_.get(), destination_.size(), out.get(), destination_);
    return error;
}

void KeptBytesReader::Remove() {
    file_.reset();
    DeleteFileW(path_.c_str());
}

} // namespace file_replace
