#include "common/file_replace/temporary_names.h"

#include "common/file_facts.h"

#include <algorithm>
#include <cwctype>
#include <utility>

namespace file_replace {

using file_facts::Exists;
using file_facts::FolderOf;
using file_facts::NameOf;

namespace {

// Takes the lowest digit first and puts each next one in front: 419 gives 3, then A, then 1, so
// "1A3". There are no leading zeros, hence one to four digits up to 0xFFFF.
std::wstring Hex(unsigned number) {
    std::wstring digits;
    do {
        digits.insert(digits.begin(), L"0123456789ABCDEF"[number % 16]);
        number /= 16;
    } while (number > 0);
    return digits;
}

// True when text starts with prefix, whatever the case.
bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
    const size_t length = std::char_traits<wchar_t>::length(prefix);
    // The length is checked first, since the comparison reads that many characters of text.
    return text.size() >= length &&
           CompareStringOrdinal(text.c_str(), static_cast<int>(length), prefix, -1, TRUE) == CSTR_EQUAL;
}

} // namespace

DWORD TemporaryNames::MakeNumbered(const std::wstring& folder, Numbered kind,
                                   const std::function<bool(const std::wstring& candidate)>& make,
                                   std::wstring& made) {
    const wchar_t* prefix = kind == Numbered::Keep ? kKeepPrefix : kTempPrefix;
    constexpr unsigned kNumbers = 0xFFFF;
    // Starts within 1 to 0xFFFF; the loop's step wraps 0xFFFF round to 1, so each number is tried
    // once and 0 is never used.
    unsigned number = GetTickCount() % kNumbers + 1;
    // Two files made in one folder within one tick start from the same number: CREATE_NEW gives
    // it to the first, and the second goes on to the next.
    for (unsigned tried = 0; tried < kNumbers; ++tried, number = number % kNumbers + 1) {
        const std::wstring candidate = folder + L"\\" + prefix + Hex(number) + kNumberedEnd;
        if (make(candidate)) {
            made = candidate;
            return 0;
        }
        // Read before Exists below, which may change the last error.
        const DWORD error = GetLastError();
        // A name whose file waits to be deleted (a holder still has it open) answers access
        // denied on Windows before 10 1903: it is taken, not refused.
        const bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                           (error == ERROR_ACCESS_DENIED && Exists(candidate));
        if (!taken)
            return error;
    }
    return ERROR_FILE_EXISTS;
}

std::wstring TemporaryNames::AsideOf(const std::wstring& destination) {
    return FolderOf(destination) + L"\\" + kAsidePrefix + NameOf(destination);
}

std::wstring TemporaryNames::SearchPattern(const std::wstring& folder) {
    // kTempPrefix also begins the aside and keep prefixes, so one search finds all three kinds.
    return folder + L"\\" + kTempPrefix + L"*";
}

bool TemporaryNames::IsTemporary(const std::wstring& name) {
    return IsNumbered(name, kTempPrefix);
}

bool TemporaryNames::IsKeep(const std::wstring& name) {
    return IsNumbered(name, kKeepPrefix);
}

bool TemporaryNames::IsAsideOf(const std::wstring& name, const std::wstring& replaced) {
    const size_t prefix = std::char_traits<wchar_t>::length(kAsidePrefix);
    // A bare "zrv-" names no file and is refused.
    return name.size() > prefix && StartsWith(name, kAsidePrefix) &&
           CompareStringOrdinal(name.c_str() + prefix, -1, replaced.c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool TemporaryNames::IsAsideOf(const std::wstring& name, const std::vector<std::wstring>& replaceable) {
    return std::any_of(replaceable.begin(), replaceable.end(),
                       [&](const std::wstring& replaced) { return IsAsideOf(name, replaced); });
}

std::wstring TemporaryNames::MovedAsideFrom(const std::wstring& aside) {
    // Cuts the prefix unchecked: "zrv-a.ini" gives "a.ini", and a name shorter than the prefix
    // would make substr throw.
    return aside.substr(std::char_traits<wchar_t>::length(kAsidePrefix));
}

// The prefix, one to four hex digits, ".tmp", as MakeNumbered names them.
bool TemporaryNames::IsNumbered(const std::wstring& name, const wchar_t* prefix) {
    const size_t length = std::char_traits<wchar_t>::length(prefix);
    const size_t end = std::char_traits<wchar_t>::length(kNumberedEnd);
    // For "zrv" this allows 8 to 11 characters; "zrv-keep1A.tmp" has 14 and so is not taken for a
    // temporary name. The size test also keeps the pointer to the ending inside the name.
    if (name.size() < length + 1 + end || name.size() > length + 4 + end || !StartsWith(name, prefix) ||
        CompareStringOrdinal(name.c_str() + name.size() - end, static_cast<int>(end), kNumberedEnd, -1,
                             TRUE) != CSTR_EQUAL)
        return false;
    for (size_t i = length; i < name.size() - end; ++i)
        if (!iswxdigit(name[i]))
            return false;
    return true;
}

DWORD RemoveOurs(ScopedFile& file, const std::wstring& path) {
    if (file) {
        // The handle's DELETE access is all the removal needs: on NTFS neither the folder's
        // right to delete what it holds nor the file's access list is asked again.
        FILE_DISPOSITION_INFO disposition{TRUE};
        const BOOL disposed =
            SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof(disposition));
        file.reset();
        if (disposed)
            return 0;
    }
    if (path.empty() || DeleteFileW(path.c_str()))
        return 0;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : error;
}

TempFile::~TempFile() {
    Remove();
}

DWORD TempFile::Create(const std::wstring& folder) {
    return Create(folder, TemporaryNames::Numbered::Temporary, Step::CreateTemp,
                  GENERIC_READ | GENERIC_WRITE);
}

DWORD TempFile::Create(const std::wstring& folder, TemporaryNames::Numbered kind, Step step, DWORD access) {
    return RetryStep(step, folder, [&]() -> DWORD {
        return TemporaryNames::MakeNumbered(
            folder, kind,
            [&](const std::wstring& candidate) {
                file_.reset(CreateFileW(candidate.c_str(), access | DELETE, kShareAll, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
                return static_cast<bool>(file_);
            },
            path_);
    });
}

DWORD TempFile::Link(const std::wstring& existing) {
    if (const DWORD error = Injected(Step::LinkOld, existing))
        return error;
    return TemporaryNames::MakeNumbered(
        FolderOf(existing), TemporaryNames::Numbered::Temporary,
        [&](const std::wstring& candidate) {
            // A name already taken moves MakeNumbered on; other errors reach the caller unchanged,
            // and ReplaceInOneStep tells from them whether the volume makes hard links.
            return CreateHardLinkW(candidate.c_str(), existing.c_str(), nullptr) != FALSE;
        },
        path_);
}

DWORD TempFile::Reserve(const std::wstring& folder) {
    return TemporaryNames::MakeNumbered(
        folder, TemporaryNames::Numbered::Temporary,
        [](const std::wstring& candidate) {
            if (!Exists(candidate))
                return true;
            // No call has failed here, so the error that means "taken" is set by hand.
            SetLastError(ERROR_FILE_EXISTS);
            return false;
        },
        path_);
}

DWORD TempFile::OpenToRemove() {
    file_.reset(CreateFileW(path_.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    return file_ ? 0 : GetLastError();
}

DWORD TempFile::Remove() {
    const DWORD error = path_.empty() ? 0 : RemoveOurs(file_, path_);
    file_.reset();
    path_.clear();
    return error;
}

ScopedFile TempFile::Keep() {
    path_.clear();
    return std::move(file_);
}

} // namespace file_replace
