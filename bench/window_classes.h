#pragma once

#include "window/main_window_ids.h"

// The window classes of the program and of its start-up yardsticks, by which the bench finds
// each one's window. The yardsticks register theirs under these names.
namespace bench {

inline constexpr wchar_t kProductWindowClass[] = FORM1_CLASS_NAME;
inline constexpr wchar_t kEmptyWindowClass[] = L"ZorvBenchEmptyWindow";
inline constexpr wchar_t kThemedWindowClass[] = L"ZorvBenchThemedWindow";
inline constexpr wchar_t kControlsWindowClass[] = L"ZorvBenchControlsWindow";

} // namespace bench
