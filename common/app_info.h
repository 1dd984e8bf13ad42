#pragma once

// Names the program shows in more than one place.
namespace app {

inline constexpr wchar_t kTitle[] = L"ZORV Bridge Microstation Customization ON-OFF";
inline constexpr wchar_t kExeName[] = L"ZorvBridgeOnOff.exe";

} // namespace app
