#include "window/customization_memory.h"

#include "common/content_fingerprint.h"
#include "common/file_replace.h"
#include "common/scoped_win.h"
#include "startup/settings_file.h"

#include <algorithm>
#include <cwchar>
#include <vector>

namespace customization_memory {

namespace {

struct Remembered {
    std::wstring fingerprint;
    ULONGLONG size = 0;
    ULONGLONG written = 0; // the customization's file's last write time then
};

std::vector<Remembered> ReadMemory() {
    std::vector<Remembered> memory;
    if (Module1::SettingsFilePath.empty())
        return memory;
    for (const auto& [key, value] : Module1::ReadProfileSection(kSection)) {
        Remembered entry{key};
        if (std::swscanf(value.c_str(), L"%llu %llx", &entry.size, &entry.written) >= 1)
            memory.push_back(entry);
    }
    return memory;
}

bool IsFingerprintOf(const Remembered& entry, const std::wstring& fingerprint) {
    return CompareStringOrdinal(entry.fingerprint.c_str(), -1, fingerprint.c_str(), -1, TRUE) == CSTR_EQUAL;
}

ULONGLONG Combined(DWORD high, DWORD low) {
    return (static_cast<ULONGLONG>(high) << 32) | low;
}

std::wstring EntryValue(ULONGLONG size, ULONGLONG written) {
    wchar_t value[48];
    std::swprintf(value, 48, L"%llu %016llx", size, written);
    return value;
}

} // namespace

Comparison IsRemembered(HANDLE file, const std::wstring& path, UnreadFile* unread) {
    const std::vector<Remembered> memory = ReadMemory();
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        if (unread)
            *unread = {path, GetLastError()};
        return Comparison::Unreadable;
    }
    const auto ofSize = [&](const Remembered& entry) {
        return entry.size == static_cast<ULONGLONG>(size.QuadPart);
    };
    if (std::none_of(memory.begin(), memory.end(), ofSize))
        return Comparison::Different;
    std::wstring fingerprint;
    if (const DWORD error = content_fingerprint::Of(file, fingerprint)) {
        // Where the system has no SHA-256, nothing was ever remembered by it.
        if (error == ERROR_NOT_SUPPORTED)
            return Comparison::Different;
        if (unread)
            *unread = {path, error};
        return Comparison::Unreadable;
    }
    const bool remembered = std::any_of(memory.begin(), memory.end(), [&](const Remembered& entry) {
        return ofSize(entry) && IsFingerprintOf(entry, fingerprint);
    });
    return remembered ? Comparison::Same : Comparison::Different;
}

DWORD Remember(HANDLE customFile) {
    if (Module1::SettingsFilePath.empty())
        return 0;
    BY_HANDLE_FILE_INFORMATION facts{};
    if (!GetFileInformationByHandle(customFile, &facts))
        return GetLastError();
    const ULONGLONG size = Combined(facts.nFileSizeHigh, facts.nFileSizeLow);
    const ULONGLONG written = Combined(facts.ftLastWriteTime.dwHighDateTime, facts.ftLastWriteTime.dwLowDateTime);
    // The file as it was when remembered, by size and last write time, is not read again: every
    // routine ON would otherwise pay for reading it whole. A new release copied in keeps the
    // write time of its own making, which no earlier one of the same size had.
    const std::vector<Remembered> memory = ReadMemory();
    if (std::any_of(memory.begin(), memory.end(),
                    [&](const Remembered& entry) { return entry.size == size && entry.written == written; }))
        return 0;
    std::wstring fingerprint;
    if (const DWORD error = content_fingerprint::Of(customFile, fingerprint))
        return error == ERROR_NOT_SUPPORTED ? 0 : error;
    if (Module1::WriteProfileValue(kSection, fingerprint, EntryValue(size, written)) <= 0)
        return GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    return 0;
}

bool EarlierReleaseInstalled(const config_paths::ConfigFiles& files) {
    DWORD error = 0;
    const ScopedFile installed = file_replace::OpenForReading(files.msConfig, error);
    const ScopedFile custom = file_replace::OpenForReading(files.customConfig, error);
    if (!installed || !custom)
        return false;
    if (file_replace::SameContents(installed.get(), custom.get()) != Comparison::Different)
        return false;
    return IsRemembered(installed.get(), files.msConfig) == Comparison::Same;
}

} // namespace customization_memory
