#pragma once

#include <windows.h>

// What a screen reader hears for a control through Active Accessibility: its role and,
// where the control shows no text of its own, a name. oleacc (and with it OLE) is loaded
// only when an accessibility client first asks, never at start-up.
namespace accessible_control {

// Answers WM_GETOBJECT for the control's client area with the system's own accessible
// object for it, with the given role and, unless name is null, that name. name must
// outlive the control; with a null name the control's text is its name, as usual.
void Describe(HWND control, LONG role, const wchar_t* name);

} // namespace accessible_control
