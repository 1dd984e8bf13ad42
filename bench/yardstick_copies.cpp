#include "yardstick_copies.h"

#include "scratch_files.h"

#include <windows.h>

namespace bench {

namespace {

// MOVEFILE_WRITE_THROUGH alone does not make a rename durable: Microsoft documents it for a
// move made as a copy and a delete, and Wine ignores it, so the second flush is what makes the
// rename last, as the program's own copies do. Its fixed name costs nothing to find, where a
// program must find a free one. flushAfter false: the first flush only.
bool CopyThroughTemporary(const std::wstring& source, const std::wstring& destination, bool flushAfter) {
    const std::wstring temp = DurableTempFor(destination);
    if (!CopyFileW(source.c_str(), temp.c_str(), FALSE))
        return false;
    HANDLE file = CreateFileW(temp.c_str(), DELETE | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool done = FlushFileBuffers(file) && MoveFileExW(temp.c_str(), destination.c_str(),
                                                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (done && flushAfter)
        done = FlushFileBuffers(file) != FALSE;
    CloseHandle(file);
    return done;
}

} // namespace

bool CopyThree(const config_paths::ConfigFiles& files, CopyFunction copy) {
    return copy(files.msConfig, files.savedStock) && copy(files.savedStock, files.customSavedStock) &&
           copy(files.customConfig, files.msConfig);
}

bool CopyDurably(const std::wstring& source, const std::wstring& destination) {
    return CopyThroughTemporary(source, destination, true);
}

bool CopyFlushedBeforeRename(const std::wstring& source, const std::wstring& destination) {
    return CopyThroughTemporary(source, destination, false);
}

bool CopyBare(const std::wstring& source, const std::wstring& destination) {
    return CopyFileW(source.c_str(), destination.c_str(), FALSE) != FALSE;
}

std::wstring DurableTempFor(const std::wstring& destination) {
    return destination.substr(0, destination.find_last_of(L'\\') + 1) + kDurableTempName;
}

} // namespace bench
