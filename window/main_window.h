#pragma once

#include "common/scoped_win.h"
#include "window/switch_plans.h"
#include "window/logo_picture.h"
#include "window/main_window_layout.h"
#include "window/main_window_view.h"

#include <array>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

// The program's one window: logo, title, version, disclaimer, contact line, description,
// the status line and the ON, OFF and Exit buttons.
class Form1 {
  public:
    // Creates the window, runs its load procedure while it is still hidden, then shows it. The
    // status comes from the settings file that the settings accessors use (SettingsFilePath);
    // the switches copy files. Null when the window could not be created, with error saying
    // why (0: no reason given).
    static std::unique_ptr<Form1> Open(HINSTANCE instance, config_paths::ConfigFiles files, DWORD& error);
    ~Form1();
    Form1(const Form1&) = delete;
    Form1& operator=(const Form1&) = delete;

    // Null once the window has closed.
    HWND hwnd() const { return window_.get(); }
    // The window's control with the id; null once the window has closed.
    HWND Control(int id) const;

    std::wstring CurrentStatus;
    std::wstring ChosenSetting;

  private:
    Form1(HINSTANCE instance, config_paths::ConfigFiles files);
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // Each control is made where the design puts it at the window's DPI, in its font.
    void CreateControls();
    // One control where the design puts it at the window's DPI, in its font, with its text.
    HWND CreateControl(const form1::ControlDef& def, const std::wstring& text);
    void ApplyDpi(int dpi);
    void CreateFonts();
    void FitWindowToClient();
    form1::FontRole FontOf(const form1::ControlDef& def) const;
    // Where the design puts the control, one sized to its text measured with that text.
    RECT DesignedRect(const form1::ControlDef& def, const std::wstring& text) const;
    void PlaceControl(const form1::ControlDef& def);
    std::wstring ControlText(int id) const;
    void SetControlText(int id, const std::wstring& text);
    void SetStatusBold(bool bold);
    void ShowStatus(const form1::StatusView& view);
    HWND FirstEnabledTabStop() const;
    HFONT Font(form1::FontRole role) const { return fonts_[static_cast<size_t>(role)].get(); }

    // Event handlers, named after the control and the event.
    void Form_Load();
    void Form_Deactivate();
    void Form_DpiChanged(int dpi, const RECT& suggested);
    void Form_ColoursChanged(bool forwardToControls);
    bool Form_SetCursor();
    void Form_Unload();
    void Form_Command(int id, int code);
    LRESULT Form_CtlColorStatic(HDC dc, HWND control);
    void imgLogo_Paint(const DRAWITEMSTRUCT& item);
    void cmdYes_Click();
    void cmdNo_Click();
    void cmdExit_Click();

    // Records ChosenSetting and, once it is recorded, runs the plan; the status line then
    // shows switchedText. What the press came to is told in a box.
    void SwitchTo(switch_plans::Plan plan, const wchar_t* switchedText);

    HINSTANCE instance_;
    config_paths::ConfigFiles files_;
    int dpi_ = USER_DEFAULT_SCREEN_DPI;
    std::array<ScopedFont, static_cast<size_t>(form1::FontRole::Count)> fonts_;
    bool statusBold_ = false;
    bool switching_ = false; // a switch is running: the wait cursor shows
    LogoPicture logo_;
    // The controls as created, in the order of form1::kControls. Kept, not looked up with
    // GetDlgItem: under Wine that asks the wineserver for the window's children every time.
    std::array<HWND, std::size(form1::kControls)> controls_{};
    HWND note_ = nullptr; // the note under the status line, when there is one
    HWND focusOnActivate_ = nullptr;
    ScopedWindow window_; // declared last: the controls go before the fonts they use
};

// Whether high contrast is on. The system answers unless a test puts its own answer here:
// under Wine SPI_GETHIGHCONTRAST always answers "off" and turning it on is refused.
using HighContrastQuery = bool (*)();
// Returns the previous query; nullptr puts the system's back.
HighContrastQuery SetHighContrastQuery(HighContrastQuery query);

// How the window's program tells the user anything: a message box owned by owner, or by the
// program's active window when no owner is named.
int MessageBoxSink(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);

// Runs the program's message loop until the window has closed; returns the exit code.
int RunMessageLoop(const Form1& form);
