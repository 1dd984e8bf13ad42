#pragma once

#include <windows.h>

#include <string>

// The console companion, ZorvBridgeOnOff.com, run as a script runs it.
inline constexpr wchar_t kConsoleName[] = L"ZorvBridgeOnOff.com";

struct ConsoleRun {
    DWORD exitCode = 0;
    std::string out;
    std::string err;
    bool windowSeen = false; // a top-level window of the process, visible or not
    ULONGLONG ms = 0;
};

// Runs the .com built beside this test with the arguments, its standard output and error
// redirected to files, as cmd's "> out.txt 2> err.txt" does, and watches for windows until it ends.
ConsoleRun RunConsole(const std::wstring& arguments);
