/*
 * Starts from the version numbers compiled in and replaces them with those in the running
 * executable's version resource, so a failed step leaves the compiled-in numbers as the answer.
 */
#include "window/app_version.h"

#include "version.h"

#include <windows.h>

#include <vector>

AppVersion ReadAppVersion() {
    // What the build put into the resource; also the answer for a program built without one.
    AppVersion version{ZORV_VERSION_MAJOR, ZORV_VERSION_MINOR, ZORV_VERSION_PATCH};

    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut short and would name another file.
    if (length == 0 || length == MAX_PATH)
        return version;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0)
        return version;
    std::vector<BYTE> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoSize = 0;
    if (GetFileVersionInfoW(path, 0, size, data.data()) &&
        VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &infoSize) && info &&
        infoSize >= sizeof(VS_FIXEDFILEINFO)) {
        // Each DWORD packs two numbers, high half first: 0x00020005 gives major 2, minor 5.
        version.major = HIWORD(info->dwFileVersionMS);
        version.minor = LOWORD(info->dwFileVersionMS);
        version.revision = HIWORD(info->dwFileVersionLS);
    }
    return version;
}
