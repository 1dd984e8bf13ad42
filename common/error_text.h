#pragma once

#include <windows.h>

#include <string>

// The system's own words for an error code, trimmed, or a plain fallback when it has none.
std::wstring SystemErrorText(DWORD code);

// The system's words for an error code and the code: "Access is denied (error 5)"; for a file
// that another program holds, "The file is being used by another program (error 32)".
std::wstring ErrorReason(DWORD code);

// The one way a failure is put to a person: what was attempted, then the system's
// reason and its code (nothing of either when the system gave no code). The last error is left as it was, so
// callers may still read it.
std::wstring DescribeFailure(const std::wstring& attempted, DWORD code);
