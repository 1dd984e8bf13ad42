#include "disk_calls.h"

#include "support/import_patch.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

std::mutex g_lock;
std::vector<DiskCall>* g_calls = nullptr;
std::map<HANDLE, std::wstring>* g_opened = nullptr; // the path each open handle was opened by

void Add(DiskCall call) {
    const std::lock_guard<std::mutex> hold(g_lock);
    if (g_calls)
        g_calls->push_back(std::move(call));
}

std::uint64_t IdOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return 0;
    return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}

std::uint64_t PositionOf(HANDLE file) {
    LARGE_INTEGER at{};
    SetFilePointerEx(file, LARGE_INTEGER{}, &at, FILE_CURRENT);
    return static_cast<std::uint64_t>(at.QuadPart);
}

bool IsFile(HANDLE handle) {
    return GetFileType(handle) == FILE_TYPE_DISK;
}

using CreateFileFn = decltype(&CreateFileW);
using WriteFileFn = decltype(&WriteFile);
using SetEndOfFileFn = decltype(&SetEndOfFile);
using FlushFn = decltype(&FlushFileBuffers);
using ReplaceFileFn = decltype(&ReplaceFileW);
using MoveFileExFn = decltype(&MoveFileExW);
using DeleteFileFn = decltype(&DeleteFileW);
using SetAttributesFn = decltype(&SetFileAttributesW);
using CreateDirectoryFn = decltype(&CreateDirectoryW);
using ProfileFn = decltype(&WritePrivateProfileStringA);
using LinkFn = decltype(&CreateHardLinkW);
using SetInfoFn = decltype(&SetFileInformationByHandle);

struct Patches {
    ImportPatch createFile, writeFile, setEndOfFile, flush, replaceFile, moveFileEx, deleteFile,
        setAttributes, createDirectory, profile, link, setInfo;
};
std::unique_ptr<Patches> g_patches;

template <typename Fn> Fn Original(const ImportPatch& patch) {
    return patch.original<Fn>();
}

bool ExistsNow(const wchar_t* path) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

HANDLE WINAPI RecordedCreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile) {
    const bool existed = ExistsNow(path);
    HANDLE file = Original<CreateFileFn>(g_patches->createFile)(path, access, share, security, disposition,
                                                                flags, templateFile);
    if (file != INVALID_HANDLE_VALUE && IsFile(file)) {
        {
            const std::lock_guard<std::mutex> hold(g_lock);
            if (g_opened)
                (*g_opened)[file] = path;
        }
        DiskCall call{DiskCall::Open, path};
        call.file = IdOf(file);
        call.created = !existed || disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
        Add(call);
    }
    return file;
}

BOOL WINAPI RecordedWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written,
                              LPOVERLAPPED overlapped) {
    const std::uint64_t at = PositionOf(file);
    DWORD done = 0;
    const BOOL ok = Original<WriteFileFn>(g_patches->writeFile)(file, data, size, &done, overlapped);
    if (written)
        *written = done;
    if (ok && done > 0 && IsFile(file)) {
        DiskCall call{DiskCall::Write};
        call.file = IdOf(file);
        call.offset = at;
        call.bytes.assign(static_cast<const char*>(data), done);
        Add(call);
    }
    return ok;
}

BOOL WINAPI RecordedSetEndOfFile(HANDLE file) {
    const BOOL ok = Original<SetEndOfFileFn>(g_patches->setEndOfFile)(file);
    if (ok) {
        DiskCall call{DiskCall::SetSize};
        call.file = IdOf(file);
        call.offset = PositionOf(file);
        Add(call);
    }
    return ok;
}

BOOL WINAPI RecordedFlush(HANDLE file) {
    const BOOL ok = Original<FlushFn>(g_patches->flush)(file);
    if (ok) {
        DiskCall call{DiskCall::Flush};
        call.file = IdOf(file);
        {
            const std::lock_guard<std::mutex> hold(g_lock);
            if (g_opened && g_opened->count(file))
                call.path = g_opened->at(file);
        }
        Add(call);
    }
    return ok;
}

// ReplaceFileW as Microsoft documents its steps: the replaced file is renamed to the backup
// name (or removed without one), then the replacement is renamed to the replaced file's name.
// Each is a step of its own on disk. A call that failed half way recorded the step it made.
BOOL WINAPI RecordedReplaceFile(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
                                LPVOID exclude, LPVOID reserved) {
    const BOOL ok = Original<ReplaceFileFn>(g_patches->replaceFile)(replaced, replacement, backup, flags,
                                                                    exclude, reserved);
    const DWORD error = GetLastError();
    const bool firstStep = ok || (!ExistsNow(replaced) && (!backup || ExistsNow(backup)));
    if (firstStep) {
        if (backup) {
            DiskCall aside{DiskCall::Rename, replaced, backup};
            aside.replace = true;
            Add(aside);
        } else {
            Add(DiskCall{DiskCall::Delete, replaced});
        }
    }
    if (ok)
        Add(DiskCall{DiskCall::Rename, replacement, replaced});
    SetLastError(error);
    return ok;
}

BOOL WINAPI RecordedMoveFileEx(LPCWSTR from, LPCWSTR to, DWORD flags) {
    const BOOL ok = Original<MoveFileExFn>(g_patches->moveFileEx)(from, to, flags);
    if (ok) {
        DiskCall call{DiskCall::Rename, from, to ? to : L""};
        call.replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
        call.writeThrough = (flags & MOVEFILE_WRITE_THROUGH) != 0;
        Add(call);
    }
    return ok;
}

// A rename by handle (FileRenameInfo, or FileRenameInfoEx with its flags), which Windows 10
// (1607 and later) makes where Wine answers ERROR_INVALID_PARAMETER and MoveFileExW makes the
// rename instead: the file the handle was opened as takes the name, and the handle follows it.
// A removal through a handle (FileDispositionInfo) takes the name the handle has when it closes,
// which the engine does at once: recorded as the removal of that name. Other classes change
// nothing the model keeps.
BOOL WINAPI RecordedSetInfo(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID data, DWORD size) {
    const BOOL ok = Original<SetInfoFn>(g_patches->setInfo)(file, kind, data, size);
    constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    if (ok && kind == FileDispositionInfo && static_cast<const FILE_DISPOSITION_INFO*>(data)->DeleteFile) {
        const DWORD error = GetLastError();
        std::wstring named;
        {
            const std::lock_guard<std::mutex> hold(g_lock);
            if (g_opened && g_opened->count(file))
                named = g_opened->at(file);
        }
        if (!named.empty())
            Add(DiskCall{DiskCall::Delete, named});
        SetLastError(error);
        return ok;
    }
    if (!ok || (kind != FileRenameInfo && kind != kRenameInfoEx))
        return ok;
    const DWORD error = GetLastError();
    const auto* info = static_cast<const FILE_RENAME_INFO*>(data);
    const std::wstring to(info->FileName, info->FileNameLength / sizeof(WCHAR));
    std::wstring from;
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        if (g_opened && g_opened->count(file)) {
            from = g_opened->at(file);
            (*g_opened)[file] = to;
        }
    }
    DiskCall call{DiskCall::Rename, from, to};
    call.replace = kind == kRenameInfoEx ? (info->Flags & FILE_RENAME_FLAG_REPLACE_IF_EXISTS) != 0
                                         : info->ReplaceIfExists != FALSE;
    Add(call);
    SetLastError(error);
    return ok;
}

BOOL WINAPI RecordedDeleteFile(LPCWSTR path) {
    const BOOL ok = Original<DeleteFileFn>(g_patches->deleteFile)(path);
    if (ok)
        Add(DiskCall{DiskCall::Delete, path});
    return ok;
}

BOOL WINAPI RecordedSetAttributes(LPCWSTR path, DWORD attributes) {
    const BOOL ok = Original<SetAttributesFn>(g_patches->setAttributes)(path, attributes);
    if (ok) {
        DiskCall call{DiskCall::Attributes, path};
        call.value = attributes;
        Add(call);
    }
    return ok;
}

BOOL WINAPI RecordedCreateDirectory(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
    const BOOL ok = Original<CreateDirectoryFn>(g_patches->createDirectory)(path, security);
    if (ok)
        Add(DiskCall{DiskCall::MakeFolder, path});
    return ok;
}

BOOL WINAPI RecordedLink(LPCWSTR name, LPCWSTR existing, LPSECURITY_ATTRIBUTES security) {
    const BOOL ok = Original<LinkFn>(g_patches->link)(name, existing, security);
    if (ok)
        Add(DiskCall{DiskCall::Link, existing, name});
    return ok;
}

// The profile functions write inside kernel32, out of sight of the import table: the call is
// recorded as what it leaves, the file's whole new content, read back at once.
BOOL WINAPI RecordedProfile(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    const BOOL ok = Original<ProfileFn>(g_patches->profile)(section, key, value, file);
    const DWORD error = GetLastError();
    if (ok && file) {
        const int chars = MultiByteToWideChar(CP_ACP, 0, file, -1, nullptr, 0);
        std::wstring path(static_cast<size_t>(chars > 0 ? chars - 1 : 0), L'\0');
        MultiByteToWideChar(CP_ACP, 0, file, -1, path.data(), chars);
        DiskCall call{DiskCall::Profile, path};
        HANDLE read = Original<CreateFileFn>(g_patches->createFile)(path.c_str(), GENERIC_READ,
                                                                    FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                                    nullptr, OPEN_EXISTING, 0, nullptr);
        if (read != INVALID_HANDLE_VALUE) {
            char chunk[4096];
            DWORD got = 0;
            while (ReadFile(read, chunk, sizeof chunk, &got, nullptr) && got > 0)
                call.bytes.append(chunk, got);
            CloseHandle(read);
        }
        Add(call);
    }
    SetLastError(error);
    return ok;
}

template <typename Fn> void* As(Fn function) {
    return reinterpret_cast<void*>(function);
}

} // namespace

std::string DiskCall::Describe() const {
    const auto narrow = [](const std::wstring& text) { return std::string(text.begin(), text.end()); };
    switch (kind) {
    case Open:
        return (created ? "create " : "open ") + narrow(path) + " #" + std::to_string(file);
    case Write:
        return "write #" + std::to_string(file) + " at " + std::to_string(offset) + ", " +
               std::to_string(bytes.size()) + " bytes";
    case SetSize:
        return "size #" + std::to_string(file) + " " + std::to_string(offset);
    case Flush:
        return "flush #" + std::to_string(file);
    case Rename:
        return "rename " + narrow(path) + " -> " + narrow(to) + (replace ? " (over)" : "") +
               (writeThrough ? " (write-through)" : "");
    case Delete:
        return "delete " + narrow(path);
    case Attributes:
        return "attributes " + narrow(path) + " " + std::to_string(value);
    case MakeFolder:
        return "make folder " + narrow(path);
    case Link:
        return "link " + narrow(to) + " -> " + narrow(path);
    case Profile:
        return "profile write " + narrow(path) + ", " + std::to_string(bytes.size()) + " bytes";
    }
    return "?";
}

DiskCallRecorder::DiskCallRecorder() {
    const std::lock_guard<std::mutex> hold(g_lock);
    g_calls = new std::vector<DiskCall>;
    g_opened = new std::map<HANDLE, std::wstring>;
    g_patches.reset(new Patches{{"CreateFileW", As(&RecordedCreateFile)},
                                {"WriteFile", As(&RecordedWriteFile)},
                                {"SetEndOfFile", As(&RecordedSetEndOfFile)},
                                {"FlushFileBuffers", As(&RecordedFlush)},
                                {"ReplaceFileW", As(&RecordedReplaceFile)},
                                {"MoveFileExW", As(&RecordedMoveFileEx)},
                                {"DeleteFileW", As(&RecordedDeleteFile)},
                                {"SetFileAttributesW", As(&RecordedSetAttributes)},
                                {"CreateDirectoryW", As(&RecordedCreateDirectory)},
                                {"WritePrivateProfileStringA", As(&RecordedProfile)},
                                {"CreateHardLinkW", As(&RecordedLink)},
                                {"SetFileInformationByHandle", As(&RecordedSetInfo)}});
}

DiskCallRecorder::~DiskCallRecorder() {
    g_patches.reset();
    const std::lock_guard<std::mutex> hold(g_lock);
    delete g_calls;
    g_calls = nullptr;
    delete g_opened;
    g_opened = nullptr;
}

std::vector<DiskCall> DiskCallRecorder::Calls() const {
    const std::lock_guard<std::mutex> hold(g_lock);
    return *g_calls;
}
