#include "common/error_text.h"

#include <cwctype>

std::wstring SystemErrorText(DWORD code) {
    const DWORD keep = GetLastError();
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
    LocalFree(buffer);
    while (!text.empty() && (std::iswspace(text.back()) || text.back() == L'.'))
        text.pop_back();
    if (text.empty())
        text = L"Unknown error";
    SetLastError(keep);
    return text;
}

std::wstring ErrorReason(DWORD code) {
    // A file held by another program is the failure a user can do something about, so it is
    // said in the same words everywhere: Windows's own text for it says so, Wine's ("Sharing
    // violation") does not.
    const std::wstring text = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION
                                  ? L"The file is being used by another program"
                                  : SystemErrorText(code);
    return text + L" (error " + std::to_wstring(code) + L")";
}

std::wstring DescribeFailure(const std::wstring& attempted, DWORD code) {
    if (code == 0)
        return attempted;
    return attempted + L"\n\n" + ErrorReason(code) + L".";
}
