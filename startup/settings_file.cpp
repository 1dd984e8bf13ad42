#include "startup/settings_file.h"

#include "common/app_info.h"
#include "common/message_box.h"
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

} // namespace

std::wstring LengthLimitMessage() {
    return L"Can't write more than " + std::to_wstring(kMaxKeyOrValueLength) + L" characters for key or value.";
}

std::int32_t WriteProfileValue(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
    if (key.size() > kMaxKeyOrValueLength || value.size() > kMaxKeyOrValueLength) {
        ShowMessage(GetActiveWindow(), LengthLimitMessage(), app::kTitle, MB_OK);
        return -1;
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

} // namespace Module1
