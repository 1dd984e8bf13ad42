#pragma once

#include "version.h"

#include <string>

// What the window's version label says for the version this build was made with: "Version ",
// the major number, a point, then the minor and revision numbers side by side ("Version 1.00"
// for 1.0.0).
inline std::wstring BuildsVersionLabel() {
    return L"Version " + std::to_wstring(ZORV_VERSION_MAJOR) + L"." + std::to_wstring(ZORV_VERSION_MINOR) +
           std::to_wstring(ZORV_VERSION_PATCH);
}
