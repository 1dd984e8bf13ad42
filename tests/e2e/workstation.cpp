/*
 * Builds, reads and wipes the two folder trees, kOfficeFolder and kCadFolder, that a test case
 * works on. The disk is the only state the functions share, so a case begins with Reset, which
 * Standard calls before writing; SwitchedOn then overwrites part of what Standard laid out.
 * Content and StatusRecord read back one item or a marker text for its absence, while Snapshot
 * folds both trees into one string for comparison.
 */
#include "workstation.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace fs = std::filesystem;

namespace workstation {

void Reset() {
    for (const wchar_t* root : {kOfficeFolder, kCadFolder}) {
        std::error_code ignored;
        // Windows refuses to delete a read-only file, and remove_all would report that only
        // through the ignored error code, so attributes are reset first.
        if (fs::is_directory(root, ignored))
            for (const auto& entry : fs::recursive_directory_iterator(root, ignored))
                SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        SetFileAttributesW(root, FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(root, ignored);
    }
}

void MakeFolder(const std::wstring& path) {
    fs::create_directories(path);
}

void WriteFile(const std::wstring& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(fs::path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::wstring& path) {
    std::ifstream in(fs::path(path), std::ios::binary);
    // A file that cannot be opened reads as an empty string, like an empty file; Content asks
    // Exists first to tell them apart.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string Snapshot() {
    std::map<std::string, std::string> files; // sorted, so two snapshots compare line by line
    for (const wchar_t* root : {kOfficeFolder, kCadFolder}) {
        std::error_code ignored;
        if (!fs::is_directory(root, ignored))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root, ignored))
            if (entry.is_regular_file())
                files[entry.path().string()] = ReadFile(entry.path().wstring());
    }
    std::string lines;
    for (const auto& [path, bytes] : files)
        lines += path + "=" + bytes + "\n";
    return lines;
}

namespace laid_out {

std::string Content(const std::wstring& path) {
    return Exists(path) ? ReadFile(path) : kAbsent;
}

std::wstring StatusRecord() {
    if (!Exists(kSettingsFile))
        return kNoFile;
    wchar_t value[256] = {};
    // kNoRecord comes back when the section or key is missing; a longer value is cut to 255
    // characters.
    GetPrivateProfileStringW(L"Configuration Status", L"Status", kNoRecord, value, 256, kSettingsFile);
    return value;
}

void WriteStatus(const char* status) {
    WriteFile(kSettingsFile, std::string("[Configuration Status]\r\nStatus=") + status + "\r\n");
}

void Standard(const char* status) {
    Reset();
    MakeFolder(kOfficeFolder);
    // With nullptr no settings file is written, so StatusRecord then gives kNoFile.
    if (status)
        WriteStatus(status);
    WriteFile(kMsConfig, kStock);
    WriteFile(kCustomConfig, kCustom);
}

void SwitchedOn(const char* status) {
    Standard(status);
    WriteFile(kMsConfig, kCustom);
    WriteFile(kSavedStock, kStock);
    WriteFile(kCustomSavedStock, kStock);
}

} // namespace laid_out

} // namespace workstation
