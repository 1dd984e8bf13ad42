#pragma once

#include <windows.h>

#include <string>

// A file's content told by a fingerprint: its SHA-256, through the system's own cryptography
// (bcrypt), as 64 lower-case hexadecimal digits. Two files with the same fingerprint hold the
// same bytes; what the bytes mean is never looked at.
namespace content_fingerprint {

// The fingerprint of an open file's content, read from its start to its end, or of its first
// upTo bytes; 0, or why it could not be had (ERROR_NOT_SUPPORTED where the system offers no
// SHA-256).
DWORD Of(HANDLE file, std::wstring& fingerprint, ULONGLONG upTo = ~0ULL);

} // namespace content_fingerprint
