#pragma once

// Names the program shows in more than one place.
namespace app {

inline constexpr wchar_t kTitle[] = L"ZORV Bridge Microstation Customization ON-OFF";
inline constexpr wchar_t kExeName[] = L"ZorvBridgeOnOff.exe";
// The window's contact line, and what error boxes that need a person end with.
inline constexpr wchar_t kContactText[] =
    L"For assistance, contact the ZORV Solution Center at (555) 555-0147";

} // namespace app
