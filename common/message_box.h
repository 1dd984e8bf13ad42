#pragma once

#include <windows.h>

#include <string>

// Every message box of the program goes through ShowMessage, so tests can see what
// would have been shown (text, caption, icon) without a person to press OK.
using MessageSink = int (*)(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);

int ShowMessage(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);

// Replaces where messages go and returns the previous sink; nullptr restores MessageBoxW.
MessageSink SetMessageSink(MessageSink sink);
