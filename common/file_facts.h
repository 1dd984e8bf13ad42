#pragma once

#include <windows.h>

#include <string>

// What the file system says of one path, asked one way everywhere: whether something is there,
// with which attributes, how large, whether Windows would refuse to write it, and the path's
// folder and name.
namespace file_facts {

// True for the system's answer that nothing is there: no such file, or no such folder on the way.
inline bool IsNotFound(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// INVALID_FILE_ATTRIBUTES when nothing is there.
inline DWORD AttributesOf(const std::wstring& path) {
    return GetFileAttributesW(path.c_str());
}

inline bool Exists(const std::wstring& path) {
    return AttributesOf(path) != INVALID_FILE_ATTRIBUTES;
}

// True when something is there and has every attribute given.
inline bool HasAttribute(const std::wstring& path, DWORD attribute) {
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & attribute) == attribute;
}

inline bool IsFolder(const std::wstring& path) {
    return HasAttribute(path, FILE_ATTRIBUTE_DIRECTORY);
}

// The size of a file, or -1 when no file is there (nothing, or a folder).
inline LONGLONG SizeOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return -1;
    return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// ERROR_ACCESS_DENIED for a file marked read-only, which Windows refuses to write, replace or
// delete; 0 otherwise. Every write of the program asks it first: on Windows it only answers early
// what the system would answer anyway, while Wine running as root ignores the attribute (root
// ignores Unix permissions) and would write the file.
inline DWORD ReadOnlyRefusal(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)
               ? ERROR_ACCESS_DENIED
               : 0;
}
inline DWORD ReadOnlyRefusal(const std::wstring& path) {
    return ReadOnlyRefusal(AttributesOf(path));
}

// The folder part of a path ("." for a bare name) and its last part.
inline std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

inline std::wstring NameOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

} // namespace file_facts
