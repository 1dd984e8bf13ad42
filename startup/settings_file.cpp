#include "startup/settings_file.h"

#include "common/app_info.h"
#include "common/file_replace.h"
#include "common/message_box.h"
#include "common/scoped_win.h"
#include "common/text_encoding.h"
#include "common/wine_as_root.h"

#include <windows.h>

#include <algorithm>

namespace Module1 {

std::wstring SettingsFilePath;
std::int32_t LastWriteResult = 0;

namespace {

// 256 characters of room, of which the profile function is told of 255: it keeps one for
// the terminating NUL, so at most 254 characters of a value come back.
constexpr size_t kReadBufferChars = 256;
constexpr DWORD kReadBufferSizeGiven = 255;

// Writes one key (nullptr value: removes it), waiting out a brief hold on the file by another
// program. True when written; otherwise error says why (0 when the system gave no reason).
bool WriteKeyWhenFree(const std::string& section, const std::string& key, const char* value, DWORD& error) {
    error = wine_as_root::ReadOnlyRefusal(SettingsFilePath);
    if (error)
        return false;
    const std::string file = ToAnsi(SettingsFilePath);
    bool written = false;
    error = file_replace::RetryWhileHeld(SettingsFilePath, [&]() -> DWORD {
        written = WritePrivateProfileStringA(section.c_str(), key.c_str(), value, file.c_str()) != FALSE;
        return written ? 0 : GetLastError();
    });
    return written;
}

} // namespace

std::wstring LengthLimitMessage() {
    return L"Can't write more than " + std::to_wstring(kMaxKeyOrValueLength) +
           L" characters for key or value.";
}

std::int32_t WriteProfileValue(const std::wstring& section, const std::wstring& key,
                               const std::wstring& value) {
    if (key.size() > kMaxKeyOrValueLength || value.size() > kMaxKeyOrValueLength) {
        // Over the active window, where the front end has one.
        ShowMessage(nullptr, LengthLimitMessage(), app::kTitle, MB_OK);
        return -1;
    }
    DWORD error = 0;
    const bool written = WriteKeyWhenFree(ToAnsi(section), ToAnsi(key), ToAnsi(value).c_str(), error);
    SetLastError(error);
    return written ? 1 : 0;
}

std::wstring ReadProfileValue(const std::wstring& section, const std::wstring& key) {
    std::string buffer(kReadBufferChars, ' ');
    const DWORD copied =
        GetPrivateProfileStringA(ToAnsi(section).c_str(), ToAnsi(key).c_str(), "", buffer.data(),
                                 kReadBufferSizeGiven, ToAnsi(SettingsFilePath).c_str());
    // More than one character, not more than none: a single character reads as empty.
    if (copied > 1)
        return FromAnsi(buffer.substr(0, copied));
    return {};
}

namespace {

// The whole of what the profile function returns for a query, however long.
std::string ProfileQuery(const char* section, const char* key) {
    std::string buffer(1024, '\0');
    for (;;) {
        const DWORD copied =
            GetPrivateProfileStringA(section, key, "", buffer.data(), static_cast<DWORD>(buffer.size()),
                                     ToAnsi(SettingsFilePath).c_str());
        // A full buffer may mean a cut answer (one or two less than its size, by the kind of query).
        if (copied + 2 < buffer.size()) {
            buffer.resize(copied);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool HasKey(const std::string& section, const std::string& key) {
    const std::string names = ProfileQuery(section.c_str(), nullptr); // key names, NUL between them
    for (size_t at = 0; at < names.size();) {
        const size_t end = std::min(names.find('\0', at), names.size());
        // Key names match without regard to letter case, as in the profile functions.
        if (lstrcmpiA(names.substr(at, end - at).c_str(), key.c_str()) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

} // namespace

ProfileSnapshot SnapshotProfileValue(const std::wstring& section, const std::wstring& key) {
    ProfileSnapshot snapshot;
    snapshot.fileExisted = GetFileAttributesW(SettingsFilePath.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!snapshot.fileExisted)
        return snapshot;
    // The profile functions read a file that another program holds as empty: a brief hold is
    // waited out first, so that the snapshot is not taken of nothing.
    file_replace::RetryWhileHeld(SettingsFilePath, [] {
        const ScopedFile probe(CreateFileW(SettingsFilePath.c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
        return probe ? 0 : GetLastError();
    });
    const std::string ansiSection = ToAnsi(section);
    const std::string ansiKey = ToAnsi(key);
    snapshot.keyExisted = HasKey(ansiSection, ansiKey);
    if (snapshot.keyExisted)
        snapshot.value = ProfileQuery(ansiSection.c_str(), ansiKey.c_str());
    return snapshot;
}

unsigned long RestoreProfileValue(const std::wstring& section, const std::wstring& key,
                                  const ProfileSnapshot& snapshot) {
    if (!snapshot.fileExisted) {
        // The file was made by the write being undone and holds nothing else.
        return file_replace::RetryWhileHeld(SettingsFilePath, [] {
            return DeleteFileW(SettingsFilePath.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND
                       ? 0
                       : GetLastError();
        });
    }
    DWORD error = 0;
    if (WriteKeyWhenFree(ToAnsi(section), ToAnsi(key), snapshot.keyExisted ? snapshot.value.c_str() : nullptr,
                         error))
        return 0;
    return error ? error : ERROR_WRITE_FAULT;
}

} // namespace Module1
