#include "scratch_files.h"

#include "common/file_facts.h"
#include "timing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace bench {

namespace {

constexpr DWORD kBlockBytes = 1 << 20;
constexpr wchar_t kSettingsFile[] = L"C:\\Zorv\\Bridge\\ZorvBridge.ini";
constexpr char kStatusOff[] = "[Configuration Status]\r\nStatus=OFF\r\n";

// A megabyte of invented configuration text. Stock and customization differ from the
// first line, as two real configuration files would.
std::string TextBlock(const char* kind) {
    std::string text = std::string("# Invented ") + kind + " configuration written by the benchmark\r\n";
    for (int i = 0; text.size() < kBlockBytes; ++i) {
        char line[128];
        snprintf(line, sizeof line, "BENCH_%s_SETTING_%06d = $(_BENCH_ROOT)%s/folder%06d/\r\n", kind, i, kind,
                 i);
        text += line;
    }
    text.resize(kBlockBytes);
    return text;
}

const std::string& StockBlock() {
    static const std::string block = TextBlock("stock");
    return block;
}

const std::string& CustomBlock() {
    static const std::string block = TextBlock("custom");
    return block;
}

} // namespace

void WriteBytes(const std::wstring& path, const std::string& block, ULONGLONG size) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        Fail("creating a bench file");
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<ULONGLONG>(size, block.size()));
        DWORD written = 0;
        if (!WriteFile(file, block.data(), chunk, &written, nullptr) || written != chunk)
            Fail("writing a bench file");
        size -= chunk;
    }
    CloseHandle(file);
}

void WriteText(const std::wstring& path, const char* text) {
    WriteBytes(path, text, strlen(text));
}

void MakeFolders(const std::wstring& path) {
    for (size_t i = 3; i <= path.size(); ++i)
        if (i == path.size() || path[i] == L'\\')
            CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
}

void ResetForOn(const ConfigFiles& files, ULONGLONG size) {
    WriteBytes(files.msConfig, StockBlock(), size);
    DeleteFileW(files.savedStock.c_str());
    DeleteFileW(files.customSavedStock.c_str());
}

void SetUpForOn(const ConfigFiles& files, ULONGLONG size) {
    WriteBytes(files.customConfig, CustomBlock(), size);
    ResetForOn(files, size);
}

ConfigFiles ScratchFiles(const std::wstring& root) {
    MakeFolders(root + L"\\cad");
    MakeFolders(root + L"\\custom");
    return {root + L"\\cad\\msconfig.cfg",
            root + L"\\cad\\amsconfig.cfg",
            root + L"\\custom\\amsconfig.cfg",
            root + L"\\custom\\KVmsconfig.cfg",
            root + L"\\backup",
            root + L"\\Customizations.sha256"};
}

std::wstring ScratchRoot() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"zorv-bench";
}

void RemoveScratch(const std::wstring& root) {
    const ConfigFiles files = ScratchFiles(root);
    for (const std::wstring* path : {&files.msConfig, &files.savedStock, &files.customSavedStock,
                                     &files.customConfig, &files.memoryFile})
        DeleteFileW(path->c_str());
    DeleteFileW((root + L"\\peak.txt").c_str());
    DeleteFileW((root + L"\\cad\\" + kDurableTempName).c_str());
    DeleteFileW((root + L"\\custom\\" + kDurableTempName).c_str());
    RemoveDirectoryW((root + L"\\cad").c_str());
    RemoveDirectoryW((root + L"\\custom").c_str());
    RemoveDirectoryW(root.c_str());
}

void ResetWorkstationForOn(ULONGLONG size, bool rewriteCustom) {
    const ConfigFiles files = config_paths::InstalledFiles();
    MakeFolders(file_facts::FolderOf(files.customConfig));
    MakeFolders(file_facts::FolderOf(files.msConfig));
    WriteText(kSettingsFile, kStatusOff);
    if (rewriteCustom)
        SetUpForOn(files, size);
    else
        ResetForOn(files, size);
}

} // namespace bench
