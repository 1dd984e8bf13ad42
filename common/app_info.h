#pragma once

#include "resources/product_names.h"
#include "version.h"

// Names and numbers the program shows in more than one place. The title, the exe's name and
// the version numbers are the same ones the version resource is built from.
namespace app {

inline constexpr wchar_t kTitle[] = L"" ZORV_PRODUCT_TITLE;
inline constexpr wchar_t kExeName[] = L"" ZORV_EXE_NAME;
// The window's contact line, and what error boxes that need a person end with.
inline constexpr wchar_t kContactText[] =
    L"For assistance, contact the " ZORV_SUPPORT_NAME L" at " ZORV_SUPPORT_PHONE;

struct Version {
    int major;
    int minor;
    int revision;
};

// This build's version, from the build's own constants.
inline constexpr Version kVersion{ZORV_VERSION_MAJOR, ZORV_VERSION_MINOR, ZORV_VERSION_PATCH};

} // namespace app
