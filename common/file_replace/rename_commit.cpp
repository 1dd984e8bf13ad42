#include "common/file_replace/rename_commit.h"

#include "common/file_facts.h"
#include "common/system_function.h"

#include <winternl.h>

#include <algorithm>
#include <utility>

namespace file_replace {

namespace {

// FILE_FS_DEVICE_INFORMATION, as NtQueryVolumeInformationFile answers it (ntifs.h), with its
// class and the characteristic of a share's volume (FILE_REMOTE_DEVICE).
struct DeviceInformation {
    DWORD deviceType;
    ULONG characteristics;
};
constexpr int kFileFsDeviceInformation = 4;
constexpr ULONG kRemoteDevice = 0x10;

// True unless the system says the file is on a volume of this computer: a share's flush goes to
// its server, which promises nothing about the renames before it. Asked of the device, which
// costs Wine nothing, where GetDriveTypeW asks its mount manager.
bool MaybeOnAShare(HANDLE file) {
    using QueryVolumeFn = LONG(NTAPI*)(HANDLE, IO_STATUS_BLOCK*, PVOID, ULONG, int);
    static const auto query = system_function::FunctionOf<QueryVolumeFn>(GetModuleHandleW(L"ntdll.dll"),
                                                                         "NtQueryVolumeInformationFile");
    IO_STATUS_BLOCK status{};
    DeviceInformation device{};
    if (!query || query(file, &status, &device, sizeof(device), kFileFsDeviceInformation) < 0)
        return true;
    return (device.characteristics & kRemoteDevice) != 0;
}

std::wstring SystemFileSystem(HANDLE file) {
    if (MaybeOnAShare(file))
        return {};
    wchar_t name[MAX_PATH + 1] = {};
    if (!GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1))
        return {};
    return name;
}

FileSystemReader fileSystemOf = &SystemFileSystem;

// The root of the volume a path lies on (a drive, or the folder a volume is mounted on); empty
// when the system cannot say, and the file then gets a flush of its own.
std::wstring VolumeOf(const std::wstring& path) {
    std::vector<wchar_t> root(path.size() + 2);
    if (!GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size())))
        return {};
    return root.data();
}

// True when the volume's log commits the changes of names in order (NTFS), so that the flush of
// the file, open as renamed, commits every rename made there before it.
bool LogCommitsInOrder(HANDLE renamed) {
    return renamed && fileSystemOf(renamed) == L"NTFS";
}

} // namespace

void RenameCommit::Add(RenameToFlush renamed, const std::wstring& path) {
    // The files of one folder are on one volume (only a folder is a mount point): its root is
    // asked once.
    const std::wstring folder = file_facts::FolderOf(path);
    const auto sameFolder = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& earlier) {
        return SamePath(file_facts::FolderOf(earlier.path), folder);
    });
    std::wstring volume = sameFolder != pending_.end() ? sameFolder->volume : VolumeOf(path);
    pending_.push_back({std::move(renamed), path, std::move(volume)});
}

void RenameCommit::Settle(const std::wstring& path) {
    const auto same = [&](Pending& pending) {
        if (!SamePath(pending.path, path))
            return false;
        pending.file.Flush(pending.path);
        return true;
    };
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(), same), pending_.end());
}

void RenameCommit::Commit() {
    // Last first: where a volume's log commits in order, the flush of its last rename commits
    // the ones before it. The file system is asked only where there are renames before it.
    std::vector<std::wstring> committed;
    for (auto last = pending_.rbegin(); last != pending_.rend(); ++last) {
        const auto onItsVolume = [&](const std::wstring& volume) { return SamePath(volume, last->volume); };
        if (std::any_of(committed.begin(), committed.end(), onItsVolume))
            continue;
        if (!last->file.Flush(last->path))
            continue; // the renames before it get flushes of their own
        const bool renamesBefore = std::any_of(std::next(last), pending_.rend(), [&](const Pending& earlier) {
            return onItsVolume(earlier.volume);
        });
        if (renamesBefore && !last->volume.empty() && LogCommitsInOrder(last->file.file()))
            committed.push_back(last->volume);
    }
    pending_.clear();
}

FileSystemReader SetFileSystemReader(FileSystemReader reader) {
    const FileSystemReader previous = fileSystemOf == &SystemFileSystem ? nullptr : fileSystemOf;
    fileSystemOf = reader ? reader : &SystemFileSystem;
    return previous;
}

} // namespace file_replace
