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
    return SystemErrorText(code) + L" (error " + std::to_wstring(code) + L")";
}

std::wstring DescribeFailure(const std::wstring& attempted, DWORD code) {
    if (code == 0)
        return attempted;
    return attempted + L"\n\n" + ErrorReason(code) + L".";
}
