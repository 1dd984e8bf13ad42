#include "window/main_window.h"

#include "common/app_info.h"
#include "common/message_box.h"
#include "common/system_function.h"
#include "resources/resource_ids.h"
#include "startup/settings_file.h"
#include "window/accessible_control.h"
#include "window/readable_colour.h"
#include "window/switch_press.h"

#include <oleacc.h>

#include <algorithm>
#include <iterator>

using form1::ControlDef;
using form1::ControlKind;
using form1::FontRole;

namespace {

constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kWindowExStyle = 0;
constexpr wchar_t kUnexpectedErrorText[] = L"An unexpected error occurred. The program will close.";

// The per-monitor DPI functions arrived with Windows 10; older systems get the
// system DPI and the classic frame calculation.
template <typename Fn> Fn User32Function(const char* name) {
    return system_function::FunctionOf<Fn>(GetModuleHandleW(L"user32.dll"), name);
}

// The screen's DPI, the one DPI of a system older than the per-monitor functions.
int ScreenDpi() {
    ScopedWindowDC screen(nullptr);
    return GetDeviceCaps(screen.get(), LOGPIXELSY);
}

int DpiOf(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = User32Function<GetDpiForWindowFn>("GetDpiForWindow");
    return getDpiForWindow ? static_cast<int>(getDpiForWindow(hwnd)) : ScreenDpi();
}

// The DPI a window made on the primary monitor starts with, before there is one to ask.
int SystemDpi() {
    using GetDpiForSystemFn = UINT(WINAPI*)();
    static const auto getDpiForSystem = User32Function<GetDpiForSystemFn>("GetDpiForSystem");
    return getDpiForSystem ? static_cast<int>(getDpiForSystem()) : ScreenDpi();
}

RECT OuterRectForClient(int dpi) {
    using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = User32Function<AdjustForDpiFn>("AdjustWindowRectExForDpi");
    RECT rect{0, 0, form1::TwipsToPixels(form1::kClientWidthTwips, dpi),
              form1::TwipsToPixels(form1::kClientHeightTwips, dpi)};
    if (adjustForDpi)
        adjustForDpi(&rect, kWindowStyle, FALSE, kWindowExStyle, static_cast<UINT>(dpi));
    else
        AdjustWindowRectEx(&rect, kWindowStyle, FALSE, kWindowExStyle);
    return rect;
}

// Where a window of this outer size stands centred on the screen.
form1::Origin CentredOrigin(const RECT& outer) {
    return form1::CentredOrigin(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                outer.right - outer.left, outer.bottom - outer.top);
}

// The text a control is made with: the program's title and version where the design holds
// stand-ins for them, so that neither is set and placed a second time.
std::wstring StartingText(const ControlDef& def) {
    switch (def.id) {
    case IDC_FORM1_LBL_TITLE:
        return app::kTitle;
    case IDC_FORM1_LBL_VERSION:
        return form1::VersionLabel(app::kVersion);
    default:
        return def.text;
    }
}

const ControlDef* FindControl(int id) {
    for (const ControlDef& def : form1::kControls)
        if (def.id == id)
            return &def;
    return id == form1::kNoteControl.id ? &form1::kNoteControl : nullptr;
}

HMENU ControlMenuId(int id) {
    return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id));
}

bool SystemHighContrast() {
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof(contrast);
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON);
}

HighContrastQuery g_highContrast = SystemHighContrast;

// What a screen reader calls each kind of control.
LONG AccessibleRole(ControlKind kind) {
    switch (kind) {
    case ControlKind::Image:
        return ROLE_SYSTEM_GRAPHIC;
    case ControlKind::Label:
        return ROLE_SYSTEM_STATICTEXT;
    case ControlKind::TextBox:
        return ROLE_SYSTEM_TEXT;
    case ControlKind::Button:
        break;
    }
    return ROLE_SYSTEM_PUSHBUTTON;
}

// The wait cursor for as long as a switch runs, so a copy from a slow network drive does
// not look like a hung window; the window keeps showing it while the flag is set.
class WaitCursor {
  public:
    explicit WaitCursor(bool& switching)
        : switching_(switching), previous_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {
        switching_ = true;
    }
    ~WaitCursor() {
        switching_ = false;
        SetCursor(previous_);
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    bool& switching_;
    HCURSOR previous_;
};

// 0 once the class is there, or why it could not be registered.
DWORD RegisterFormClass(HINSTANCE instance, WNDPROC proc) {
    WNDCLASSEXW wc{};
    if (GetClassInfoExW(instance, FORM1_CLASS_NAME, &wc))
        return 0;
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = proc;
    // Shared icons belong to the system, which frees them with the program's resources.
    wc.hInstance = instance;
    wc.hIcon =
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_APP_ICON), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_SHARED));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_APP_ICON), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                               LR_SHARED));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = FORM1_CLASS_NAME;
    return RegisterClassExW(&wc) ? 0 : GetLastError();
}

} // namespace

HighContrastQuery SetHighContrastQuery(HighContrastQuery query) {
    const HighContrastQuery previous = g_highContrast;
    g_highContrast = query ? query : SystemHighContrast;
    return previous;
}

Form1::Form1(HINSTANCE instance, config_paths::ConfigFiles files)
    : instance_(instance), files_(std::move(files)) {}

Form1::~Form1() = default;

std::unique_ptr<Form1> Form1::Open(HINSTANCE instance, config_paths::ConfigFiles files, DWORD& error) {
    error = RegisterFormClass(instance, WindowProc);
    if (error)
        return nullptr;
    std::unique_ptr<Form1> form(new Form1(instance, std::move(files)));
    // Made at its size and place for the system's DPI, each a move less under Wine's server; a
    // window that starts at another DPI is fitted to it below.
    const RECT outer = OuterRectForClient(SystemDpi());
    const form1::Origin origin = CentredOrigin(outer);
    SetLastError(0);
    const HWND created = CreateWindowExW(kWindowExStyle, FORM1_CLASS_NAME, app::kTitle, kWindowStyle,
                                         origin.left, origin.top, outer.right - outer.left,
                                         outer.bottom - outer.top, nullptr, nullptr, instance, form.get());
    if (!created || !form->hwnd()) {
        error = GetLastError();
        return nullptr;
    }
    form->logo_ = LogoPicture::Load(instance, IDB_LOGO);
    // The fonts and the frame first, so that each control is made where it goes, in its font.
    form->dpi_ = DpiOf(form->hwnd());
    form->CreateFonts();
    form->FitWindowToClient();
    form->CreateControls();
    form->Form_Load();

    form->focusOnActivate_ = form->FirstEnabledTabStop();
    ShowWindow(form->hwnd(), SW_SHOW);
    UpdateWindow(form->hwnd());
    SetFocus(form->focusOnActivate_);
    return form;
}

LRESULT CALLBACK Form1::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* form = static_cast<Form1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
        form->window_.reset(hwnd);
    }
    auto* form = reinterpret_cast<Form1*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!form)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        form->window_.release();
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    // No C++ exception may unwind through Windows' own code.
    try {
        return form->HandleMessage(message, wParam, lParam);
    } catch (...) {
        ShowMessage(hwnd, kUnexpectedErrorText, app::kTitle, MB_OK | MB_ICONERROR);
        DestroyWindow(hwnd);
        return 0;
    }
}

LRESULT Form1::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        Form_Command(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_CTLCOLORSTATIC:
        return Form_CtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_DRAWITEM:
        if (wParam == IDC_FORM1_IMG_LOGO) {
            imgLogo_Paint(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        }
        break;
    case WM_ACTIVATE:
        // Activation then focuses the window itself, which hands focus on (WM_SETFOCUS).
        if (LOWORD(wParam) == WA_INACTIVE)
            Form_Deactivate();
        break;
    case WM_SETFOCUS:
        if (focusOnActivate_)
            SetFocus(focusOnActivate_);
        return 0;
    case WM_DPICHANGED:
        Form_DpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_SYSCOLORCHANGE:
        Form_ColoursChanged(true);
        return 0;
    case WM_SETTINGCHANGE: // high contrast turned on or off, among others
        Form_ColoursChanged(false);
        return 0;
    case WM_SETCURSOR:
        if (Form_SetCursor())
            return TRUE;
        break;
    case WM_DESTROY:
        Form_Unload();
        return 0;
    }
    return DefWindowProcW(hwnd(), message, wParam, lParam);
}

HWND Form1::Control(int id) const {
    if (!hwnd())
        return nullptr;
    for (size_t i = 0; i < controls_.size(); ++i)
        if (form1::kControls[i].id == id)
            return controls_[i];
    return id == form1::kNoteControl.id ? note_ : nullptr;
}

void Form1::CreateControls() {
    for (size_t i = 0; i < controls_.size(); ++i)
        controls_[i] = CreateControl(form1::kControls[i], StartingText(form1::kControls[i]));
}

HWND Form1::CreateControl(const ControlDef& def, const std::wstring& text) {
    const wchar_t* windowClass = L"STATIC";
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD exStyle = 0;
    switch (def.kind) {
    case ControlKind::Button:
        windowClass = L"BUTTON";
        style |= WS_TABSTOP | BS_PUSHBUTTON;
        break;
    case ControlKind::TextBox:
        windowClass = L"EDIT";
        style |= WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
        exStyle = WS_EX_CLIENTEDGE;
        break;
    case ControlKind::Label:
        // A label sized to its text holds one line, so it never wraps.
        style |= SS_NOPREFIX | (def.sizedToText ? SS_LEFTNOWORDWRAP : def.centred ? SS_CENTER : SS_LEFT);
        break;
    case ControlKind::Image:
        style |= SS_OWNERDRAW;
        break;
    }
    const RECT at = DesignedRect(def, text);
    HWND control =
        CreateWindowExW(exStyle, windowClass, text.c_str(), style, at.left, at.top, at.right - at.left,
                        at.bottom - at.top, hwnd(), ControlMenuId(def.id), instance_, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(Font(FontOf(def))), FALSE);
    accessible_control::Describe(control, AccessibleRole(def.kind), def.accessibleName);
    return control;
}

void Form1::ApplyDpi(int dpi) {
    dpi_ = dpi;
    CreateFonts();
    FitWindowToClient();
    for (const ControlDef& def : form1::kControls)
        PlaceControl(def);
    if (note_)
        PlaceControl(form1::kNoteControl);
}

void Form1::CreateFonts() {
    for (size_t i = 0; i < fonts_.size(); ++i) {
        LOGFONTW font{};
        font.lfHeight = form1::FontHeightForDpi(form1::kFonts[i].hundredthsOfPoint, dpi_);
        font.lfWeight = form1::kFonts[i].bold ? FW_BOLD : FW_NORMAL;
        font.lfCharSet = DEFAULT_CHARSET;
        font.lfQuality = DEFAULT_QUALITY;
        static_assert(std::size(form1::kFontFace) <= LF_FACESIZE, "the face name fits in LOGFONTW");
        std::copy(std::begin(form1::kFontFace), std::end(form1::kFontFace), font.lfFaceName);
        fonts_[i].reset(CreateFontIndirectW(&font));
    }
}

void Form1::FitWindowToClient() {
    const int width = form1::TwipsToPixels(form1::kClientWidthTwips, dpi_);
    const int height = form1::TwipsToPixels(form1::kClientHeightTwips, dpi_);
    RECT client{};
    GetClientRect(hwnd(), &client);
    if (client.right == width && client.bottom == height)
        return; // made at its size already
    const RECT outer = OuterRectForClient(dpi_);
    SetWindowPos(hwnd(), nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The frame actually drawn can differ from the computed one (Wine keeps the frame of the
    // DPI a window started at), so the client area is measured and the difference made up.
    RECT now{};
    GetClientRect(hwnd(), &client);
    if (client.right != width || client.bottom != height) {
        GetWindowRect(hwnd(), &now);
        SetWindowPos(hwnd(), nullptr, 0, 0, now.right - now.left + width - client.right,
                     now.bottom - now.top + height - client.bottom,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

FontRole Form1::FontOf(const ControlDef& def) const {
    return (def.id == IDC_FORM1_TXT_STATUS && statusBold_) ? FontRole::Bold825 : def.font;
}

RECT Form1::DesignedRect(const ControlDef& def, const std::wstring& text) const {
    int left = form1::TwipsToPixels(def.left, dpi_);
    const int top = form1::TwipsToPixels(def.top, dpi_);
    int width = form1::TwipsToPixels(def.width, dpi_);
    int height = form1::TwipsToPixels(def.height, dpi_);
    if (def.sizedToText) {
        // Measured on a memory DC, where the font alone decides the extent: a window's DC would
        // cost a round trip to Wine's server for its visible region.
        ScopedMemoryDC dc(CreateCompatibleDC(nullptr));
        ScopedSelect select(dc.get(), Font(FontOf(def)));
        SIZE extent{};
        GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &extent);
        const int centre = left + width / 2;
        width = extent.cx;
        height = extent.cy;
        left = centre - width / 2;
    }
    return {left, top, left + width, top + height};
}

void Form1::PlaceControl(const ControlDef& def) {
    HWND control = Control(def.id);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(Font(FontOf(def))), FALSE);
    const RECT at = DesignedRect(def, ControlText(def.id));
    SetWindowPos(control, nullptr, at.left, at.top, at.right - at.left, at.bottom - at.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(control, nullptr, TRUE);
}

std::wstring Form1::ControlText(int id) const {
    HWND control = Control(id);
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

void Form1::SetControlText(int id, const std::wstring& text) {
    SetWindowTextW(Control(id), text.c_str());
    if (const ControlDef* def = FindControl(id); def && def->sizedToText)
        PlaceControl(*def);
}

void Form1::SetStatusBold(bool bold) {
    statusBold_ = bold;
    PlaceControl(*FindControl(IDC_FORM1_TXT_STATUS));
}

void Form1::ShowStatus(const form1::StatusView& view) {
    SetControlText(IDC_FORM1_TXT_STATUS, view.text);
    SetStatusBold(true);
    EnableWindow(Control(IDC_FORM1_CMD_YES), view.yesEnabled);
    EnableWindow(Control(IDC_FORM1_CMD_NO), view.noEnabled);
}

HWND Form1::FirstEnabledTabStop() const {
    for (const ControlDef& def : form1::kControls) {
        HWND control = Control(def.id);
        if ((GetWindowLongW(control, GWL_STYLE) & WS_TABSTOP) && IsWindowEnabled(control))
            return control;
    }
    return nullptr;
}

void Form1::Form_Load() {
    RECT outer{};
    GetWindowRect(hwnd(), &outer);
    const form1::Origin origin = CentredOrigin(outer);
    if (origin.left != outer.left || origin.top != outer.top) // made there unless refitted
        SetWindowPos(hwnd(), nullptr, origin.left, origin.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    const form1::OpeningView view = form1::ReadOpeningView(Module1::SettingsFilePath, files_);
    if (!view.settingsFileFound) {
        // Asked before the window shows; the user's first press then creates the file.
        ShowMessage(nullptr, form1::kChooseSettingFirstText, app::kTitle, MB_OK | MB_ICONWARNING);
        return;
    }
    CurrentStatus = view.currentStatus;
    ShowStatus(view.status);
    // Made only when there is something to say: every child window costs the start-up.
    if (view.newReleaseWaiting)
        note_ = CreateControl(form1::kNoteControl, form1::kNewReleaseText);
}

void Form1::Form_Deactivate() {
    // Remember where the user was, to return there when the window is active again.
    HWND focus = GetFocus();
    if (focus && IsChild(hwnd(), focus))
        focusOnActivate_ = focus;
}

void Form1::Form_DpiChanged(int dpi, const RECT& suggested) {
    SetWindowPos(hwnd(), nullptr, suggested.left, suggested.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ApplyDpi(dpi);
}

void Form1::Form_ColoursChanged(bool forwardToControls) {
    // Common controls learn of new system colours only from their parent.
    if (forwardToControls)
        for (HWND child = GetWindow(hwnd(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            SendMessageW(child, WM_SYSCOLORCHANGE, 0, 0);
    // Every colour is read while painting, so painting everything again follows the change.
    RedrawWindow(hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

bool Form1::Form_SetCursor() {
    // While a message box of the switch is up the window is disabled and shows the usual cursor.
    if (!switching_ || !IsWindowEnabled(hwnd()))
        return false;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    return true;
}

void Form1::Form_Unload() {
    PostQuitMessage(0);
}

void Form1::Form_Command(int id, int code) {
    // Only a click presses a button. Our buttons (no BS_NOTIFY) send no other notification, so
    // this matters only if their style changes. Enter and Esc arrive as IDOK and IDCANCEL,
    // which are no button's id.
    if (code != BN_CLICKED)
        return;
    switch (id) {
    case IDC_FORM1_CMD_YES:
        cmdYes_Click();
        break;
    case IDC_FORM1_CMD_NO:
        cmdNo_Click();
        break;
    case IDC_FORM1_CMD_EXIT:
        cmdExit_Click();
        break;
    }
}

LRESULT Form1::Form_CtlColorStatic(HDC dc, HWND control) {
    const ControlDef* def = FindControl(GetDlgCtrlID(control));
    const COLORREF background = GetSysColor(COLOR_BTNFACE);
    const COLORREF systemText = GetSysColor(COLOR_BTNTEXT);
    COLORREF colour = systemText;
    if (def && def->colour == form1::TextColour::Black)
        colour = readable_colour::ReadableTextColour(RGB(0, 0, 0), background, systemText, g_highContrast());
    else if (def && def->colour == form1::TextColour::Red)
        colour =
            readable_colour::ReadableTextColour(RGB(255, 0, 0), background, systemText, g_highContrast());
    SetTextColor(dc, colour);
    SetBkColor(dc, background);
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void Form1::imgLogo_Paint(const DRAWITEMSTRUCT& item) {
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    logo_.Draw(item.hDC, item.rcItem);
}

void Form1::SwitchTo(switch_plans::Plan plan, const wchar_t* switchedText) {
    const WaitCursor wait(switching_);
    const switch_press::PressResult result =
        switch_press::RecordAndSwitch(ChosenSetting, plan, files_, switch_press::FrontEnd::Window);
    // Only a press that switched changes the status line, so the window never claims a switch
    // that did not happen.
    if (switch_press::Switched(result.outcome)) {
        SetControlText(IDC_FORM1_TXT_STATUS, switchedText);
        SetStatusBold(true);
    }
    switch_press::Report(result, ChosenSetting, hwnd());
}

// The buttons change only after the press has been told (any box stands over them as they
// were), just before the window closes.
void Form1::cmdYes_Click() {
    ChosenSetting = Module1::kStatusOn;
    SwitchTo(switch_plans::SwitchOn, switch_press::kSwitchedOnText);
    EnableWindow(Control(IDC_FORM1_CMD_YES), FALSE);
    EnableWindow(Control(IDC_FORM1_CMD_NO), TRUE);
    DestroyWindow(hwnd());
}

void Form1::cmdNo_Click() {
    ChosenSetting = Module1::kStatusOff;
    SwitchTo(switch_plans::SwitchOff, switch_press::kSwitchedOffText);
    EnableWindow(Control(IDC_FORM1_CMD_YES), TRUE);
    EnableWindow(Control(IDC_FORM1_CMD_NO), FALSE);
    DestroyWindow(hwnd());
}

void Form1::cmdExit_Click() {
    DestroyWindow(hwnd());
}

int MessageBoxSink(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
    return MessageBoxW(owner ? owner : GetActiveWindow(), text.c_str(), caption.c_str(), type);
}

int RunMessageLoop(const Form1& form) {
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // The dialog manager gives the window Tab, arrow keys and the Alt+E mnemonic.
        if (form.hwnd() && IsDialogMessageW(form.hwnd(), &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
