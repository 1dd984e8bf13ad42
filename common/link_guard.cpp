#include "common/link_guard.h"

#include "common/scoped_win.h"

#include <windows.h>

#include <algorithm>
#include <utility>

namespace link_guard {

namespace {

// Links are the reparse points that stand for another name (IsReparseTagNameSurrogate):
// symbolic links, junctions and mount points. Others, such as a cloud file's placeholder,
// are the file itself. The attributes say whether a path is a reparse point at all, in a call
// a tenth as dear as the search that reads the tag; only a reparse point is searched for.
bool SystemSaysLink(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    WIN32_FIND_DATAW found{};
    HANDLE search =
        FindFirstFileExW(path.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           IsReparseTagNameSurrogate(found.dwReserved0);
}

LinkQuery g_query = SystemSaysLink;

} // namespace

bool IsLink(const std::wstring& path) {
    return g_query(path);
}

bool HasOtherNames(const std::wstring& path) {
    // Opened for its attributes only, which a program holding it without sharing still allows;
    // a link is asked about itself, not what it points to.
    const ScopedFile file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    // The standard information holds the count of names alone: under Wine the whole of
    // GetFileInformationByHandle costs about a millisecond more.
    FILE_STANDARD_INFO info{};
    return file && GetFileInformationByHandleEx(file.get(), FileStandardInfo, &info, sizeof(info)) &&
           info.NumberOfLinks > 1;
}

std::wstring FirstLinkAlong(const std::wstring& path) {
    return FirstLinkAlong(std::vector<std::wstring>{path});
}

std::wstring FirstLinkAlong(const std::vector<std::wstring>& paths) {
    std::vector<std::wstring> asked;
    for (const std::wstring& path : paths) {
        // From the first separator after the drive ("C:\") or the share ("\\server\share\") on.
        size_t at = path.find(L'\\');
        if (path.rfind(L"\\\\", 0) == 0) {
            at = path.find(L'\\', 2);
            at = at == std::wstring::npos ? at : path.find(L'\\', at + 1);
        }
        while (at != std::wstring::npos && at + 1 < path.size()) {
            const size_t next = path.find(L'\\', at + 1);
            std::wstring part = path.substr(0, next);
            at = next;
            if (std::find(asked.begin(), asked.end(), part) != asked.end())
                continue;
            if (g_query(part))
                return part;
            asked.push_back(std::move(part));
        }
    }
    return {};
}

LinkQuery SetLinkQuery(LinkQuery query) {
    return std::exchange(g_query, query ? query : SystemSaysLink);
}

} // namespace link_guard
