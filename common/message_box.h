#pragma once

#include <windows.h>

#include <string>

// What the program tells a person goes through ShowMessage, with a message box's text, caption
// and type (MB_ICONINFORMATION, MB_ICONWARNING, MB_ICONERROR or no icon). The front end decides
// how it reaches the person: the window shows a box, the console prints it. Tests see what
// would have been shown without anybody to press OK.
using MessageSink = int (*)(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);

int ShowMessage(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);

// Replaces where messages go and returns the previous sink. nullptr puts back the sink a
// process starts with, which tells nobody: each front end names its own first thing.
MessageSink SetMessageSink(MessageSink sink);
