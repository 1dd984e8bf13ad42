// The start-up yardstick for the program's own window: the same eleven controls (the classes,
// styles, texts, fonts and places of window/main_window_layout.h, the status line and buttons as
// the window shows them for OFF), the same manifest, icon and logo, made the plainest way: each
// control created once where it goes, no accessibility, no colours of its own, and the screen's
// DPI read once with nothing done when it changes. What the program's start-up takes beyond
// this is its own work, not the price of its controls.
#include "resources/resource_ids.h"
#include "window/main_window_layout.h"
#include "window_classes.h"

#include <windows.h>
#include <commctrl.h>

#include <cwchar>
#include <iterator>

namespace {

using form1::ControlDef;
using form1::ControlKind;

// What the window shows for OFF, where the table leaves the status line empty.
constexpr wchar_t kStatusOffText[] = L"The ZorvBridge workspace is not active";
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

int g_dpi = 96;
HFONT g_fonts[static_cast<int>(form1::FontRole::Count)];
HBITMAP g_logo;
wchar_t g_version[32];

int Pixels(int twips) {
    return MulDiv(twips, g_dpi, 1440);
}

void CreateFonts() {
    for (int i = 0; i < static_cast<int>(std::size(g_fonts)); ++i)
        g_fonts[i] = CreateFontW(-MulDiv(form1::kFonts[i].hundredthsOfPoint, g_dpi, 7200), 0, 0, 0,
                                 form1::kFonts[i].bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                                 DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                 DEFAULT_PITCH, form1::kFontFace);
}

// The status line is shown in bold, as the window shows it once it has read the record.
HFONT FontOf(const ControlDef& def) {
    const form1::FontRole role = def.id == IDC_FORM1_TXT_STATUS ? form1::FontRole::Bold825 : def.font;
    return g_fonts[static_cast<int>(role)];
}

const wchar_t* TextOf(const ControlDef& def) {
    switch (def.id) {
    case IDC_FORM1_LBL_TITLE:
        return app::kTitle;
    case IDC_FORM1_LBL_VERSION:
        return g_version;
    case IDC_FORM1_TXT_STATUS:
        return kStatusOffText;
    default:
        return def.text;
    }
}

const wchar_t* ClassOf(ControlKind kind) {
    switch (kind) {
    case ControlKind::Button:
        return L"BUTTON";
    case ControlKind::TextBox:
        return L"EDIT";
    case ControlKind::Label:
    case ControlKind::Image:
        break;
    }
    return L"STATIC";
}

DWORD StyleOf(const ControlDef& def) {
    const DWORD style = WS_CHILD | WS_VISIBLE | (def.id == IDC_FORM1_CMD_NO ? WS_DISABLED : 0);
    switch (def.kind) {
    case ControlKind::Button:
        return style | WS_TABSTOP | BS_PUSHBUTTON;
    case ControlKind::TextBox:
        return style | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
    case ControlKind::Label:
        return style | SS_NOPREFIX |
               (def.sizedToText ? SS_LEFTNOWORDWRAP
                : def.centred   ? SS_CENTER
                                : SS_LEFT);
    case ControlKind::Image:
        break;
    }
    return style | SS_OWNERDRAW;
}

// Where the control goes; a label sized to its text is one line of it, about the same centre.
RECT PlaceOf(const ControlDef& def) {
    const int left = Pixels(def.left);
    const int top = Pixels(def.top);
    const RECT at{left, top, left + Pixels(def.width), top + Pixels(def.height)};
    if (!def.sizedToText)
        return at;
    HDC dc = GetDC(nullptr);
    const HGDIOBJ previous = SelectObject(dc, FontOf(def));
    SIZE extent{};
    GetTextExtentPoint32W(dc, TextOf(def), static_cast<int>(wcslen(TextOf(def))), &extent);
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    const int textLeft = left + Pixels(def.width) / 2 - extent.cx / 2;
    return {textLeft, top, textLeft + extent.cx, top + extent.cy};
}

HWND CreateControl(HWND parent, const ControlDef& def) {
    const RECT at = PlaceOf(def);
    HWND control = CreateWindowExW(
        def.kind == ControlKind::TextBox ? WS_EX_CLIENTEDGE : 0, ClassOf(def.kind), TextOf(def), StyleOf(def),
        at.left, at.top, at.right - at.left, at.bottom - at.top, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(def.id)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(def)), FALSE);
    return control;
}

void DrawLogo(const DRAWITEMSTRUCT& item) {
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    BITMAP size{};
    GetObjectW(g_logo, sizeof(size), &size);
    HDC source = CreateCompatibleDC(item.hDC);
    const HGDIOBJ previous = SelectObject(source, g_logo);
    StretchBlt(item.hDC, item.rcItem.left, item.rcItem.top, item.rcItem.right - item.rcItem.left,
               item.rcItem.bottom - item.rcItem.top, source, 0, 0, size.bmWidth, size.bmHeight, SRCCOPY);
    SelectObject(source, previous);
    DeleteDC(source);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DRAWITEM && wParam == IDC_FORM1_IMG_LOGO) {
        DrawLogo(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND CreateMainWindow(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP_ICON));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = bench::kControlsWindowClass;
    RegisterClassExW(&wc);
    RECT outer{0, 0, Pixels(form1::kClientWidthTwips), Pixels(form1::kClientHeightTwips)};
    AdjustWindowRectEx(&outer, kWindowStyle, FALSE, 0);
    return CreateWindowExW(0, bench::kControlsWindowClass, app::kTitle, kWindowStyle, CW_USEDEFAULT,
                           CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top, nullptr,
                           nullptr, instance, nullptr);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    const INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    HDC screen = GetDC(nullptr);
    g_dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    swprintf(g_version, std::size(g_version), L"Version %d.%d%d", app::kVersion.major, app::kVersion.minor,
             app::kVersion.revision);
    g_logo = static_cast<HBITMAP>(LoadImageW(instance, MAKEINTRESOURCEW(IDB_LOGO), IMAGE_BITMAP, 0, 0, 0));
    CreateFonts();
    HWND hwnd = CreateMainWindow(instance);
    if (!hwnd)
        return 1;
    for (const ControlDef& def : form1::kControls)
        CreateControl(hwnd, def);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    SetFocus(GetDlgItem(hwnd, IDC_FORM1_CMD_YES));
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(hwnd, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
