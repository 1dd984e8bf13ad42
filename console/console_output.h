#pragma once

#include <windows.h>

#include <string>

// Text for a person or a script: to a console as UTF-16 (WriteConsoleW), so every character
// shows; redirected to a file or a pipe as UTF-8, which PowerShell and cmd read back whole.
// Lines end in CR LF either way.
namespace console_output {

enum class Stream { Out, Err };

void Write(Stream stream, const std::wstring& text);
void WriteLine(Stream stream, const std::wstring& text);

// The console's message sink: what the window would show in a box is printed, a notice
// (MB_ICONINFORMATION) on standard output, anything else, warnings and errors, on standard
// error. Never a box.
int PrintMessage(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);

} // namespace console_output
