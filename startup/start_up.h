#pragma once

#include "startup/office_folder.h"

#include <windows.h>

#include <memory>
#include <string>

class Form1;

namespace Module1 {

// Marks the one running instance in the user's logon session.
inline constexpr wchar_t kInstanceMutexName[] = L"Local\\ZorvBridgeOnOff.Instance";

inline constexpr wchar_t kNoWindowText[] = L"The program's window could not be opened.";

// The exit code of a start that could not open its window.
inline constexpr int kExitNoWindow = 1;

// The program's entry: makes sure it is the only instance (another one's window is brought
// to the front instead, and nothing is read or written), checks the office folder, points
// SettingsFilePath at the settings file and opens the main window, handing it the
// workstation's configuration files. Returns no window (after telling the user) when the
// workstation has no office folder, exitCode then 0, or when the window could not be opened,
// exitCode then kExitNoWindow; the program then ends.
std::unique_ptr<Form1> StartUp(HINSTANCE instance, int& exitCode);

} // namespace Module1
