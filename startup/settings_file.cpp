#include "startup/settings_file.h"

#include "common/app_info.h"
#include "common/file_facts.h"
#include "common/file_replace.h"
#include "common/message_box.h"
#include "common/scoped_win.h"
#include "common/text_encoding.h"

#include <windows.h>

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
    error = file_facts::ReadOnlyRefusal(SettingsFilePath);
    if (error)
        return false;
    const std::string file = ToAnsi(SettingsFilePath);
    bool written = false;
    error = file_replace::RetryWhileHeld(SettingsFilePath, [&]() -> DWORD {
        written = WritePrivateProfileStringA(section.c_str(), key.c_str(), value, file.c_str()) != FALSE;
        return written ? 0 : GetLastError();
    });
    // The profile functions leave what they wrote in the system's cache: a power cut after the
    // press could still lose the record of a switch that was done.
    if (written)
        file_replace::FlushToDisk(SettingsFilePath);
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

void ClearSettingsLeftovers(const std::vector<std::wstring>& besides) {
    const std::wstring folder = file_facts::FolderOf(SettingsFilePath);
    // A settings file moved aside goes back when it is missing. When it is there, the one aside
    // is removed only when it holds the same bytes: otherwise it may be the only copy of what
    // the settings file no longer holds (its other sections), and it stays where it is. Whatever
    // stays does not stop the press, which writes only the status record.
    std::vector<std::wstring> names = besides;
    names.push_back(file_facts::NameOf(SettingsFilePath));
    file_replace::RecoverInterrupted(folder, names,
                                     [](const std::wstring&, const std::wstring&) { return false; });
}

unsigned long SnapshotSettingsFile(ProfileSnapshot& snapshot) {
    snapshot = {};
    DWORD error = 0;
    const ScopedFile file = file_replace::OpenForReading(SettingsFilePath, error);
    if (!file)
        return file_facts::IsNotFound(error) ? 0 : error;
    snapshot.fileExisted = true;
    return file_replace::ReadToEnd(file.get(), snapshot.bytes);
}

unsigned long RestoreSettingsFile(const ProfileSnapshot& snapshot) {
    if (!snapshot.fileExisted) {
        // The file was made by the write being undone and holds nothing else. Its removal is
        // flushed too: a power cut must not bring back a record of a switch that failed.
        const DWORD error = file_replace::RetryWhileHeld(SettingsFilePath, [] {
            return DeleteFileW(SettingsFilePath.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND
                       ? 0
                       : GetLastError();
        });
        if (!error)
            file_replace::FlushFolder(file_facts::FolderOf(SettingsFilePath));
        return error;
    }
    return file_replace::WriteWhole(snapshot.bytes, SettingsFilePath).error;
}

} // namespace Module1
