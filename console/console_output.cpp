/*
 * Sends text to standard output or standard error in the form that suits what the stream is
 * attached to. WriteLine and PrintMessage both end in Write, the one place that touches a handle.
 */
#include "console/console_output.h"

namespace console_output {

namespace {

std::wstring WithCrLf(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR LF already in the text is left alone: "a\r\nb\n" becomes "a\r\nb\r\n".
        if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r'))
            out += L'\r';
        out += text[i];
    }
    return out;
}

} // namespace

void Write(Stream stream, const std::wstring& text) {
    HANDLE handle = GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty())
        return;
    const std::wstring lines = WithCrLf(text);
    DWORD mode = 0;
    // Succeeds only for a console, which is how a redirected stream is told apart.
    if (GetConsoleMode(handle, &mode)) {
        DWORD written = 0;
        WriteConsoleW(handle, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
        return;
    }
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, lines.data(), static_cast<int>(lines.size()), nullptr,
                                          0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, lines.data(), static_cast<int>(lines.size()), utf8.data(), bytes, nullptr,
                        nullptr);
    DWORD written = 0;
    WriteFile(handle, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

void WriteLine(Stream stream, const std::wstring& text) {
    Write(stream, text + L"\n");
}

int PrintMessage(HWND, const std::wstring& text, const std::wstring&, UINT type) {
    // The icons are values of one field, not separate bits, so the field is masked out and
    // compared whole.
    const bool notice = (type & MB_ICONMASK) == MB_ICONINFORMATION;
    WriteLine(notice ? Stream::Out : Stream::Err, text);
    return IDOK;
}

} // namespace console_output
