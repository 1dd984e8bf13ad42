#include "window/main_window.h"

#include "common/app_info.h"
#include "startup/settings_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace form1;

namespace {

std::wstring TextOf(HWND hwnd) {
    wchar_t buffer[1024] = {};
    GetWindowTextW(hwnd, buffer, 1024);
    return buffer;
}

LOGFONTW FontOf(HWND hwnd) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)), sizeof(font), &font);
    return font;
}

RECT ClientRectOf(HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Every control where the design table puts it at this DPI, in its font, inside the window.
void ExpectDesignLayout(const Form1* form, int dpi) {
    SCOPED_TRACE(testing::Message() << dpi << " dpi");
    RECT client{};
    GetClientRect(form->hwnd(), &client);
    EXPECT_EQ(client.right, TwipsToPixels(kClientWidthTwips, dpi));
    EXPECT_EQ(client.bottom, TwipsToPixels(kClientHeightTwips, dpi));

    for (const ControlDef& def : kControls) {
        HWND control = form->Control(def.id);
        SCOPED_TRACE(TextOf(control));
        const RECT rect = ClientRectOf(control);
        if (!def.sizedToText) {
            EXPECT_EQ(rect.left, TwipsToPixels(def.left, dpi));
            EXPECT_EQ(rect.top, TwipsToPixels(def.top, dpi));
            EXPECT_EQ(rect.right - rect.left, TwipsToPixels(def.width, dpi));
            EXPECT_EQ(rect.bottom - rect.top, TwipsToPixels(def.height, dpi));
        } else {
            // Sized to its text, around the design's centre line.
            const int designCentre = TwipsToPixels(def.left, dpi) + TwipsToPixels(def.width, dpi) / 2;
            EXPECT_LE(std::abs((rect.left + rect.right) / 2 - designCentre), 1);
        }
        // Nothing runs past the window's edge.
        EXPECT_GE(rect.left, 0);
        EXPECT_LE(rect.right, client.right);
        EXPECT_LE(rect.bottom, client.bottom);

        if (def.kind == ControlKind::Image)
            continue;
        const LOGFONTW font = FontOf(control);
        const FontDef expected = kFonts[static_cast<size_t>(def.font)];
        EXPECT_STREQ(font.lfFaceName, kFontFace);
        EXPECT_EQ(font.lfHeight, FontHeightForDpi(expected.hundredthsOfPoint, dpi));
        const bool bold = expected.bold || def.id == IDC_FORM1_TXT_STATUS; // made bold at load
        EXPECT_EQ(font.lfWeight, bold ? FW_BOLD : FW_NORMAL);
    }
}

// No label's text is cut off: its box holds all of it, wrapped at words.
void ExpectLabelsFit(const Form1* form) {
    for (const ControlDef& def : kControls) {
        if (def.kind != ControlKind::Label)
            continue;
        HWND label = form->Control(def.id);
        RECT box{};
        GetClientRect(label, &box);
        RECT needed = box;
        const std::wstring text = TextOf(label);
        ScopedWindowDC dc(label);
        ScopedSelect font(dc.get(), reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
        DrawTextW(dc.get(), text.c_str(), -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        EXPECT_LE(needed.bottom, box.bottom) << "cut off at the bottom: " << text.size() << " characters";
        EXPECT_LE(needed.right, box.right) << "cut off at the side: " << text.size() << " characters";
    }
}

class MainWindowTest : public ::testing::Test {
  protected:
    void OpenWithSettings(const char* contents) {
        if (contents)
            WriteBytes(ini, contents);
        DWORD error = 0;
        form = Form1::Open(GetModuleHandleW(nullptr), error);
        ASSERT_TRUE(form && form->hwnd());
        PumpMessages();
    }
    void TearDown() override {
        form.reset();
        PumpMessages(); // takes the quit message the closed window posted
    }

    TempFolder folder;
    std::wstring ini = folder / L"ZorvBridge.ini";
    SettingsFileAt settings{ini};
    MessageRecorder recorder;
    std::unique_ptr<Form1> form;
};

struct LoadCase {
    const char* name;
    const char* settings; // nullptr: no settings file
    const wchar_t* statusText;
    bool yesEnabled;
    bool noEnabled;
    int focusId;
};

void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.name;
}

class MainWindowLoadTest : public MainWindowTest, public ::testing::WithParamInterface<LoadCase> {};

} // namespace

TEST_P(MainWindowLoadTest, ShowsTheStatusRecordWithTheMatchingButtons) {
    const LoadCase& c = GetParam();
    OpenWithSettings(c.settings);

    EXPECT_EQ(TextOf(form->hwnd()), app::kTitle);
    EXPECT_EQ(TextOf(form->Control(IDC_FORM1_LBL_TITLE)), app::kTitle);
    EXPECT_EQ(TextOf(form->Control(IDC_FORM1_LBL_VERSION)), L"Version 1.00");
    EXPECT_EQ(TextOf(form->Control(IDC_FORM1_TXT_STATUS)), c.statusText);
    EXPECT_EQ(IsWindowEnabled(form->Control(IDC_FORM1_CMD_YES)) != FALSE, c.yesEnabled);
    EXPECT_EQ(IsWindowEnabled(form->Control(IDC_FORM1_CMD_NO)) != FALSE, c.noEnabled);
    EXPECT_EQ(GetFocus(), form->Control(c.focusId));
    EXPECT_TRUE(IsWindowVisible(form->hwnd()));
    if (c.settings) {
        EXPECT_TRUE(recorder.messages().empty());
        EXPECT_EQ(FontOf(form->Control(IDC_FORM1_TXT_STATUS)).lfWeight, FW_BOLD);
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, MainWindowLoadTest,
    ::testing::Values(LoadCase{"On", "[Configuration Status]\r\nStatus=ON\r\n", kStatusActiveText, false,
                               true, IDC_FORM1_CMD_NO},
                      LoadCase{"Off", "[Configuration Status]\r\nStatus=OFF\r\n", kStatusInactiveText, true,
                               false, IDC_FORM1_CMD_YES},
                      LoadCase{"LowerCaseOn", "[Configuration Status]\r\nStatus=on\r\n", kStatusInactiveText,
                               true, false, IDC_FORM1_CMD_YES},
                      LoadCase{"NoStatusRecord", "[Other]\r\nStatus=ON\r\n", kStatusInactiveText, true, false,
                               IDC_FORM1_CMD_YES},
                      LoadCase{"NoSettingsFile", nullptr, L"", true, true, IDC_FORM1_CMD_YES}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, AMissingSettingsFileIsReportedAfterTitleAndVersionAndBeforeTheWindowShows) {
    static std::wstring titleSeen;
    static std::wstring versionSeen;
    static bool visibleSeen = true;
    recorder.onShow = [](const ShownMessage&) {
        HWND hidden = FindWindowW(FORM1_CLASS_NAME, nullptr);
        titleSeen = TextOf(GetDlgItem(hidden, IDC_FORM1_LBL_TITLE));
        versionSeen = TextOf(GetDlgItem(hidden, IDC_FORM1_LBL_VERSION));
        visibleSeen = IsWindowVisible(hidden);
    };
    OpenWithSettings(nullptr);

    ASSERT_EQ(recorder.messages().size(), 1u);
    const ShownMessage& shown = recorder.messages()[0];
    EXPECT_EQ(shown.text, L"Please choose the setting first.");
    EXPECT_EQ(shown.caption, L"ZORV Bridge Microstation Customization ON-OFF");
    EXPECT_EQ(shown.type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
    EXPECT_EQ(titleSeen, app::kTitle);
    EXPECT_EQ(versionSeen, L"Version 1.00");
    EXPECT_FALSE(visibleSeen);
}

TEST_F(MainWindowTest, HiddenOrFolderSettingsFilesCountAsMissing) {
    CreateDirectoryW(ini.c_str(), nullptr);
    OpenWithSettings(nullptr);
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(recorder.messages()[0].text, kChooseSettingFirstText);
}

TEST_F(MainWindowTest, ControlsFollowTheDesignTableAtTheWindowsDpi) {
    OpenWithSettings("[Configuration Status]\r\nStatus=ON\r\n");
    ExpectDesignLayout(form.get(), GetDeviceCaps(ScopedWindowDC(nullptr).get(), LOGPIXELSY));
    ExpectLabelsFit(form.get());
}

TEST_F(MainWindowTest, ADpiChangeLaysTheWindowOutAgain) {
    OpenWithSettings("[Configuration Status]\r\nStatus=ON\r\n");
    for (const int dpi : {144, 192, 96}) {
        RECT suggested{40, 30, 40 + 800, 30 + 900};
        SendMessageW(form->hwnd(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
        ExpectDesignLayout(form.get(), dpi);
        ExpectLabelsFit(form.get());
        RECT outer{};
        GetWindowRect(form->hwnd(), &outer);
        EXPECT_EQ(outer.left, 40) << "the window goes where Windows suggests";
        EXPECT_EQ(outer.top, 30);
    }
}

TEST_F(MainWindowTest, NoTwoControlsOverlap) {
    OpenWithSettings("[Configuration Status]\r\nStatus=OFF\r\n");
    for (size_t i = 0; i < std::size(kControls); ++i)
        for (size_t j = i + 1; j < std::size(kControls); ++j) {
            const RECT a = ClientRectOf(form->Control(kControls[i].id));
            const RECT b = ClientRectOf(form->Control(kControls[j].id));
            RECT overlap{};
            EXPECT_FALSE(IntersectRect(&overlap, &a, &b))
                << TextOf(form->Control(kControls[i].id)) << " / " << TextOf(form->Control(kControls[j].id));
        }
}

TEST_F(MainWindowTest, LabelsHaveTheirDesignColours) {
    OpenWithSettings("[Configuration Status]\r\nStatus=OFF\r\n");
    HDC dc = CreateCompatibleDC(nullptr);
    struct Case {
        int id;
        COLORREF colour;
    };
    for (const Case& c :
         {Case{IDC_FORM1_LBL_DISCLAIMER, RGB(255, 0, 0)}, Case{IDC_FORM1_LBL_TITLE, RGB(0, 0, 0)},
          Case{IDC_FORM1_LBL_DISCLAIMER_TEXT, RGB(0, 0, 0)},
          Case{IDC_FORM1_LBL_CONTACT, GetSysColor(COLOR_BTNTEXT)}}) {
        SendMessageW(form->hwnd(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                     reinterpret_cast<LPARAM>(form->Control(c.id)));
        EXPECT_EQ(GetTextColor(dc), c.colour) << c.id;
    }
    DeleteDC(dc);
}

TEST_F(MainWindowTest, ExitClosesTheWindowAndEndsTheProgramWithoutTouchingTheSettings) {
    const char* contents = "[Configuration Status]\r\nStatus=ON\r\n";
    OpenWithSettings(contents);
    SendMessageW(form->Control(IDC_FORM1_CMD_EXIT), BM_CLICK, 0, 0);

    EXPECT_EQ(form->hwnd(), nullptr);
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the program's loop must end";
    EXPECT_EQ(ReadBytes(ini), contents);
}

namespace {

COLORREF LabelColour(const Form1* form, int id) {
    HDC dc = CreateCompatibleDC(nullptr);
    SendMessageW(form->hwnd(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                 reinterpret_cast<LPARAM>(form->Control(id)));
    const COLORREF colour = GetTextColor(dc);
    DeleteDC(dc);
    return colour;
}

// Paints everything that waits to be painted.
void PaintNow(const Form1* form) {
    RedrawWindow(form->hwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// Whether every label waits to be painted again.
void ExpectLabelsToBeRepainted(const Form1* form, bool expected) {
    for (const ControlDef& def : kControls) {
        if (def.kind != ControlKind::Label)
            continue;
        RECT update{};
        EXPECT_EQ(GetUpdateRect(form->Control(def.id), &update, FALSE) != FALSE, expected) << def.id;
    }
}

bool g_highContrastOn = false;

// Under Wine SPI_GETHIGHCONTRAST always answers "off" and turning it on is refused, so the
// window is asked through its seam.
class HighContrastAnswer {
  public:
    HighContrastAnswer() : previous_(SetHighContrastQuery([] { return g_highContrastOn; })) {}
    ~HighContrastAnswer() { SetHighContrastQuery(previous_); }

  private:
    HighContrastQuery previous_;
};

} // namespace

TEST_F(MainWindowTest, HighContrastGivesEveryLabelTheSystemsTextColourAtOnce) {
    HighContrastAnswer answer;
    g_highContrastOn = false;
    OpenWithSettings("[Configuration Status]\r\nStatus=OFF\r\n");
    EXPECT_EQ(LabelColour(form.get(), IDC_FORM1_LBL_DISCLAIMER), RGB(255, 0, 0));

    g_highContrastOn = true;
    PaintNow(form.get());
    ExpectLabelsToBeRepainted(form.get(), false);
    SendMessageW(form->hwnd(), WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
    ExpectLabelsToBeRepainted(form.get(), true);
    for (const ControlDef& def : kControls) {
        if (def.kind != ControlKind::Label)
            continue;
        EXPECT_EQ(LabelColour(form.get(), def.id), GetSysColor(COLOR_BTNTEXT)) << def.id;
    }
}

TEST_F(MainWindowTest, ANewColourSchemeIsPaintedAtOnce) {
    OpenWithSettings("[Configuration Status]\r\nStatus=OFF\r\n");
    PaintNow(form.get());
    ExpectLabelsToBeRepainted(form.get(), false);
    SendMessageW(form->hwnd(), WM_SYSCOLORCHANGE, 0, 0);
    ExpectLabelsToBeRepainted(form.get(), true);
}

TEST_F(MainWindowTest, TheWaitCursorShowsWhileASwitchRuns) {
    // The settings folder goes away once the window is open, so the switch stops at its
    // first step with a message, shown while the switch is still running.
    TempFolder away;
    const std::wstring unsaved = away / L"gone\\ZorvBridge.ini";
    CreateDirectoryW((away / L"gone").c_str(), nullptr);
    WriteBytes(unsaved, "[Configuration Status]\r\nStatus=OFF\r\n");
    SettingsFileAt there(unsaved);
    OpenWithSettings(nullptr);
    DeleteFileW(unsaved.c_str());
    RemoveDirectoryW((away / L"gone").c_str());

    static HCURSOR seen = nullptr;
    static LRESULT setCursorAnswer = FALSE;
    static HWND window = nullptr;
    window = form->hwnd();
    recorder.onShow = [](const ShownMessage&) {
        seen = GetCursor();
        setCursorAnswer = SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                                       MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    };
    const HCURSOR before = GetCursor();
    SendMessageW(form->Control(IDC_FORM1_CMD_YES), BM_CLICK, 0, 0);

    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(seen, LoadCursorW(nullptr, IDC_WAIT));
    EXPECT_EQ(setCursorAnswer, TRUE) << "the window keeps the wait cursor while the mouse moves";
    EXPECT_EQ(GetCursor(), before);
}
