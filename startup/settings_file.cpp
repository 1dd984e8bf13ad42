#include "startup/settings_file.h"

#include "common/app_info.h"
#include "common/message_box.h"
#include "common/text_encoding.h"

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

} // namespace

std::wstring LengthLimitMessage() {
    return L"Can't write more than " + std::to_wstring(kMaxKeyOrValueLength) +
           L" characters for key or value.";
}

std::int32_t WriteProfileValue(const std::wstring& section, const std::wstring& key,
                               const std::wstring& value) {
    if (key.size() > kMaxKeyOrValueLength || value.size() > kMaxKeyOrValueLength) {
        ShowMessage(GetActiveWindow(), LengthLimitMessage(), app::kTitle, MB_OK);
        return -1;
    }
    // Windows refuses to write a read-only file; Wine running as root writes it anyway (Unix
    // permissions do not stop root), so the attribute is tested here to behave the same.
    const DWORD attributes = GetFileAttributesW(SettingsFilePath.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    return WritePrivateProfileStringA(ToAnsi(section).c_str(), ToAnsi(key).c_str(), ToAnsi(value).c_str(),
                                      ToAnsi(SettingsFilePath).c_str());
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
    const std::string ansiSection = ToAnsi(section), ansiKey = ToAnsi(key);
    snapshot.keyExisted = HasKey(ansiSection, ansiKey);
    if (snapshot.keyExisted)
        snapshot.value = ProfileQuery(ansiSection.c_str(), ansiKey.c_str());
    return snapshot;
}

void RestoreProfileValue(const std::wstring& section, const std::wstring& key,
                         const ProfileSnapshot& snapshot) {
    if (!snapshot.fileExisted) {
        // The file was made by the write being undone and holds nothing else.
        DeleteFileW(SettingsFilePath.c_str());
        return;
    }
    WritePrivateProfileStringA(ToAnsi(section).c_str(), ToAnsi(key).c_str(),
                               snapshot.keyExisted ? snapshot.value.c_str() : nullptr,
                               ToAnsi(SettingsFilePath).c_str());
}

} // namespace Module1
