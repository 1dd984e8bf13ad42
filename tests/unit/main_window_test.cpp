/*
 * Opens the real main window and reads it back through Win32: texts, fonts, places, colours,
 * focus, and what its buttons do to the settings file. The MainWindowTest fixture puts the
 * settings file in a temporary folder and records the message boxes. Buttons are clicked with a
 * sent BM_CLICK, which returns only when the click has been handled, so results can be checked on
 * the next line. What holds while a box is up is caught in the recorder's onShow hook and kept in
 * statics or globals, as those hooks capture nothing. A closed window leaves a quit message
 * behind, which has to be taken before another window is tested.
 */
#include "window/main_window.h"

#include "common/app_info.h"
#include "startup/settings_file.h"
#include "config_workstation.h"
#include "test_support.h"

#include "support/build_version.h"

#include <gtest/gtest.h>

#include <new>

using namespace form1;

namespace {

std::wstring TextOf(HWND hwnd) {
    wchar_t buffer[1024] = {};
    GetWindowTextW(hwnd, buffer, 1024);
    return buffer;
}

// Reads the font the control really uses, by asking it for its handle and copying out the LOGFONT.
// The handle still belongs to whoever set it, so it is not deleted here.
LOGFONTW FontOf(HWND hwnd) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)), sizeof(font), &font);
    return font;
}

// The control's rectangle in its parent's client coordinates, the ones the design figures use.
// GetWindowRect answers in screen coordinates; mapping from nullptr, the screen, treats the RECT
// as two points, hence the count of 2.
RECT ClientRectOf(HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Empties the thread's queue and returns without waiting. PeekMessageW also takes a WM_QUIT, and
// the loop does not stop at it, so a test that wants to see the quit message must look for it
// before calling this.
void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The design worked out in pixels by hand, from its twips (1440 to the inch) and points, at
// each DPI the tests use; never from the table the window is built from. A label sized to its
// text has only its top and its centre line from the design.
struct DesignedControl {
    int id;
    const char* name;
    bool large; // 9.75 pt; otherwise 8.25 pt
    bool bold;
    bool sizedToText;
};

// clang-format off
constexpr DesignedControl kDesigned[] = {
    {IDC_FORM1_CMD_YES,             "ON",              false, true,  false},
    {IDC_FORM1_CMD_NO,              "OFF",             false, true,  false},
    {IDC_FORM1_TXT_STATUS,          "status",          false, true,  false}, // made bold at load
    {IDC_FORM1_LBL_DESCRIPTION,     "description",     true,  false, false},
    {IDC_FORM1_LBL_CONTACT,         "contact",         false, false, false},
    {IDC_FORM1_LBL_DISCLAIMER_TEXT, "disclaimer text", false, false, false},
    {IDC_FORM1_LBL_DISCLAIMER,      "DISCLAIMER",      true,  true,  true},
    {IDC_FORM1_LBL_TITLE,           "title",           false, true,  true},
    {IDC_FORM1_CMD_EXIT,            "Exit",            false, true,  false},
    {IDC_FORM1_LBL_VERSION,         "version",         false, true,  true},
    {IDC_FORM1_IMG_LOGO,            "logo",            false, false, false},
};

// The expected figures for one DPI. rects runs parallel to kDesigned by index, so a control added
// to or moved in one list needs the same change in the other, at every DPI.
struct DesignAtDpi {
    int dpi;
    int clientWidth, clientHeight;
    int smallFont, largeFont; // LOGFONT heights
    RECT rects[std::size(kDesigned)]; // in the order above: left, top, right, bottom
};

// Font heights are points * dpi / 72, negative because LOGFONT then means character height, with
// halves rounded away from zero: 8.25 pt gives 11 at 96 DPI, 16.5 and so -17 at 144, and 22 at
// 192.
const DesignAtDpi kDesignAt[] = {
    {96, 426, 465, -11, -13,
     {{117, 352, 206, 393}, {221, 352, 310, 393}, {5, 304, 422, 329}, {25, 264, 402, 297},
      {33, 120, 394, 137}, {33, 168, 394, 247}, {167, 144, 260, 160}, {166, 72, 261, 85},
      {169, 416, 258, 457}, {158, 88, 269, 101}, {137, 8, 289, 64}}},
    {144, 639, 698, -17, -20,
     {{175, 528, 309, 590}, {331, 528, 465, 590}, {7, 456, 633, 494}, {37, 396, 603, 446},
      {49, 180, 591, 206}, {49, 252, 591, 371}, {250, 216, 390, 240}, {248, 108, 391, 128},
      {253, 624, 387, 686}, {236, 132, 403, 152}, {206, 12, 434, 96}}},
    {192, 852, 930, -22, -26,
     {{233, 704, 411, 786}, {441, 704, 619, 786}, {9, 608, 843, 658}, {49, 528, 803, 594},
      {65, 240, 787, 274}, {65, 336, 787, 494}, {333, 288, 519, 320}, {331, 144, 521, 170},
      {337, 832, 515, 914}, {315, 176, 537, 202}, {274, 16, 578, 128}}},
};
// clang-format on

// Every control where the design puts it at this DPI, in its font, inside the window.
void ExpectDesignLayout(const Form1* form, int dpi) {
    // Names the DPI in each failure below, since one test runs this for several.
    SCOPED_TRACE(testing::Message() << dpi << " dpi");
    const DesignAtDpi* design = nullptr;
    for (const DesignAtDpi& at : kDesignAt)
        if (at.dpi == dpi)
            design = &at;
    // Only 96, 144 and 192 have figures. The assertion leaves this function alone, not the calling
    // test, and keeps the null pointer from being used below.
    ASSERT_NE(design, nullptr) << "no designed figures for this DPI";
    RECT client{};
    GetClientRect(form->hwnd(), &client);
    EXPECT_EQ(client.right, design->clientWidth);
    EXPECT_EQ(client.bottom, design->clientHeight);

    for (size_t i = 0; i < std::size(kDesigned); ++i) {
        const DesignedControl& designed = kDesigned[i];
        const RECT& expected = design->rects[i];
        HWND control = form->Control(designed.id);
        SCOPED_TRACE(designed.name);
        const RECT rect = ClientRectOf(control);
        EXPECT_EQ(rect.top, expected.top);
        if (!designed.sizedToText) {
            EXPECT_EQ(rect.left, expected.left);
            EXPECT_EQ(rect.right, expected.right);
            EXPECT_EQ(rect.bottom, expected.bottom);
        } else {
            // Sized to its text, around the design's centre line.
            const int designCentre = expected.left + (expected.right - expected.left) / 2;
            // One pixel of slack covers the halving of odd widths. The title at 96 DPI is designed
            // from 166 to 261, which gives 166 + 95 / 2 = 213, the middle of a client area 426
            // wide; a real centre of 212 to 214 passes.
            EXPECT_LE(std::abs((rect.left + rect.right) / 2 - designCentre), 1);
        }
        // Nothing runs past the window's edge.
        EXPECT_GE(rect.left, 0);
        EXPECT_LE(rect.right, client.right);
        EXPECT_LE(rect.bottom, client.bottom);

        // The logo's font is not part of the design: its flags in kDesigned say nothing, so only
        // its place is checked.
        if (designed.id == IDC_FORM1_IMG_LOGO)
            continue;
        const LOGFONTW font = FontOf(control);
        EXPECT_STREQ(font.lfFaceName, L"MS Sans Serif");
        EXPECT_EQ(font.lfHeight, designed.large ? design->largeFont : design->smallFont);
        EXPECT_EQ(font.lfWeight, designed.bold ? FW_BOLD : FW_NORMAL);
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
        // DrawTextW starts from the label's own width, wraps within it and moves the bottom down
        // to the last line. The right edge moves out only for a word wider than the box, so the
        // two comparisons catch too many lines and too long a word.
        RECT needed = box;
        const std::wstring text = TextOf(label);
        ScopedWindowDC dc(label);
        // A window DC does not come with the control's font. Without this selection the text would
        // be measured in the DC's default font and the result would say nothing about the label.
        ScopedSelect font(dc.get(), reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
        // DT_CALCRECT measures without drawing, and DT_NOPREFIX counts an ampersand as a character
        // instead of an underline mark.
        DrawTextW(dc.get(), text.c_str(), -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        EXPECT_LE(needed.bottom, box.bottom) << "cut off at the bottom: " << text.size() << " characters";
        EXPECT_LE(needed.right, box.right) << "cut off at the side: " << text.size() << " characters";
    }
}

// Members are built in the order they are declared: the folder, the path inside it, then the
// settings location made from that path. The window comes last and so would also be the first to
// go.
class MainWindowTest : public ::testing::Test {
  protected:
    // Writes the settings file if there are contents, opens the window and lets its queued
    // messages run. With nullptr nothing is written, but whatever a test has already put at the
    // path stays there. A failed assertion ends only this helper, and the test goes on after the
    // call.
    void OpenWithSettings(const char* contents) {
        if (contents)
            WriteBytes(ini, contents);
        DWORD error = 0;
        form = Form1::Open(GetModuleHandleW(nullptr), config_paths::InstalledFiles(), error);
        ASSERT_TRUE(form && form->hwnd());
        PumpMessages();
    }
    // Runs before the members are destroyed, so the window closes while the recorder and the
    // settings path are still in place.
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

// One state of the settings file and what the window must show for it. focusId names the button
// that has the focus after opening, an enabled one in every case.
struct LoadCase {
    const char* name;
    const char* settings; // nullptr: no settings file
    const wchar_t* statusText;
    bool yesEnabled;
    bool noEnabled;
    int focusId;
};

// Found by GoogleTest through argument lookup; a failure then prints the case's name instead of
// the raw bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.name;
}

// Joins the fixture with the parameter, so that each case gets its own folder, recorder and
// window.
class MainWindowLoadTest : public MainWindowTest, public ::testing::WithParamInterface<LoadCase> {};

} // namespace

TEST_P(MainWindowLoadTest, ShowsTheStatusRecordWithTheMatchingButtons) {
    const LoadCase& c = GetParam();
    OpenWithSettings(c.settings);

    EXPECT_EQ(TextOf(form->hwnd()), app::kTitle);
    EXPECT_EQ(TextOf(form->Control(IDC_FORM1_LBL_TITLE)), app::kTitle);
    EXPECT_EQ(TextOf(form->Control(IDC_FORM1_LBL_VERSION)), BuildsVersionLabel());
    EXPECT_EQ(TextOf(form->Control(IDC_FORM1_TXT_STATUS)), c.statusText);
    EXPECT_EQ(IsWindowEnabled(form->Control(IDC_FORM1_CMD_YES)) != FALSE, c.yesEnabled);
    EXPECT_EQ(IsWindowEnabled(form->Control(IDC_FORM1_CMD_NO)) != FALSE, c.noEnabled);
    EXPECT_EQ(GetFocus(), form->Control(c.focusId));
    EXPECT_TRUE(IsWindowVisible(form->hwnd()));
    // Without a settings file a warning is expected, and it has its own test below. The status
    // line is then empty and not made bold, so its weight is checked only when there is a file.
    if (c.settings) {
        EXPECT_TRUE(recorder.messages().empty());
        EXPECT_EQ(FontOf(form->Control(IDC_FORM1_TXT_STATUS)).lfWeight, FW_BOLD);
    }
    EXPECT_EQ(form->Control(IDC_FORM1_LBL_NOTE), nullptr) << "no note where there is nothing to say";
}

// Only an exact ON under the right section counts as on. A lower-case value, or the same key under
// another section, gives the OFF view; only a missing file leaves both buttons enabled, with no
// status text.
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
    // Starts as true so that a hook that never ran fails the check at the end instead of passing
    // it.
    static bool visibleSeen = true;
    recorder.onShow = [](const ShownMessage&) {
        // The box comes up while Form1::Open is still running, when the form member has not been
        // assigned yet, so the window is looked up by its class name.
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
    EXPECT_EQ(versionSeen, BuildsVersionLabel());
    EXPECT_FALSE(visibleSeen);
}

TEST_F(MainWindowTest, HiddenOrFolderSettingsFilesCountAsMissing) {
    // A folder stands where the settings file should be. OpenWithSettings(nullptr) leaves it
    // there, and the window must give the same warning as for no file at all.
    CreateDirectoryW(ini.c_str(), nullptr);
    OpenWithSettings(nullptr);
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(recorder.messages()[0].text, kChooseSettingFirstText);
}

TEST_F(MainWindowTest, ControlsFollowTheDesignAtTheWindowsDpi) {
    OpenWithSettings("[Configuration Status]\r\nStatus=ON\r\n");
    // The DC of the whole screen gives the DPI. On a machine set to anything but 96, 144 or 192
    // the layout check stops for want of figures.
    ExpectDesignLayout(form.get(), GetDeviceCaps(ScopedWindowDC(nullptr).get(), LOGPIXELSY));
    ExpectLabelsFit(form.get());
}

TEST_F(MainWindowTest, ADpiChangeLaysTheWindowOutAgain) {
    OpenWithSettings("[Configuration Status]\r\nStatus=ON\r\n");
    // One window goes through all three in turn, larger and then back to 96, so a layout scaled
    // from the previous one, with its rounding, would drift from the hand-worked figures.
    for (const int dpi : {144, 192, 96}) {
        // Only the corner of this rectangle has to be taken over. Its size, 800 by 900, must not
        // be: the layout check wants the designed client area, such as 639 by 698 at 144 DPI.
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
    // Each pair is compared once, as j starts after i. Rectangles that only share an edge do not
    // intersect, because right and bottom lie just outside the area.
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
    // The window answers WM_CTLCOLORSTATIC by setting the text colour of the DC it is given, so a
    // memory DC is enough to read the colour without painting anything.
    HDC dc = CreateCompatibleDC(nullptr);
    struct Case {
        int id;
        COLORREF colour;
    };
    // The same DC serves all cases and keeps the last colour set. A new DC starts out black; with
    // the red label first, the black ones pass only if the window really sets black.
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
    // The queue is searched for the quit message before anything pumps it; PumpMessages would have
    // taken it and the check would fail.
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the program's loop must end";
    EXPECT_EQ(ReadBytes(ini), contents);
}

namespace {

// Asks the window for a label's text colour as the label itself does before painting. Each call
// uses a new DC, so no colour is carried over from another label.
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
    // Without RDW_INVALIDATE this adds nothing to repaint. It only paints what is already waiting,
    // the child labels included, which leaves their update regions empty.
    RedrawWindow(form->hwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// Whether every label waits to be painted again.
void ExpectLabelsToBeRepainted(const Form1* form, bool expected) {
    for (const ControlDef& def : kControls) {
        if (def.kind != ControlKind::Label)
            continue;
        RECT update{};
        // GetUpdateRect reports a waiting region but does not remove it, and FALSE keeps it from
        // erasing the background, so the check can be repeated.
        EXPECT_EQ(GetUpdateRect(form->Control(def.id), &update, FALSE) != FALSE, expected) << def.id;
    }
}

// The answer given by the query below. It lives outside the lambda, which captures nothing, so a
// test can change it while the window is open; it also outlasts a test, so each user sets it
// first.
bool g_highContrastOn = false;

// Under Wine SPI_GETHIGHCONTRAST always answers "off" and turning it on is refused, so the
// window is asked through its seam.
class HighContrastAnswer {
  public:
    // Puts the test's answer in place and keeps the query that was there. The destructor puts that
    // one back, even when a failed assertion leaves the test early.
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
    // Clears all waiting painting first. The check that nothing waits then makes sure that the
    // repaint seen after WM_SETTINGCHANGE was caused by that message and not left over from
    // opening.
    PaintNow(form.get());
    ExpectLabelsToBeRepainted(form.get(), false);
    SendMessageW(form->hwnd(), WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
    ExpectLabelsToBeRepainted(form.get(), true);
    for (const ControlDef& def : kControls) {
        // Every label is asked, the red disclaimer among them: high contrast overrides the
        // design's colours.
        if (def.kind != ControlKind::Label)
            continue;
        EXPECT_EQ(LabelColour(form.get(), def.id), GetSysColor(COLOR_BTNTEXT)) << def.id;
    }
}

TEST_F(MainWindowTest, ANewColourSchemeIsPaintedAtOnce) {
    OpenWithSettings("[Configuration Status]\r\nStatus=OFF\r\n");
    PaintNow(form.get());
    ExpectLabelsToBeRepainted(form.get(), false);
    // Nothing is pumped between the message and the check, so the labels must be marked for
    // painting by the handler itself.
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
    // The record is already at the path that `there` set, so nothing is written to the fixture's
    // own file. Opening must add no message, as just one is allowed by the end.
    OpenWithSettings(nullptr);
    DeleteFileW(unsaved.c_str());
    RemoveDirectoryW((away / L"gone").c_str());

    static HCURSOR seen = nullptr;
    static LRESULT setCursorAnswer = FALSE;
    static HWND window = nullptr;
    window = form->hwnd();
    recorder.onShow = [](const ShownMessage&) {
        // Runs inside the click, while the switch is still in progress. The cursor is read first,
        // then the window is asked as Windows asks it on each mouse move; TRUE means it has set
        // the cursor itself and default handling must not change it.
        seen = GetCursor();
        setCursorAnswer = SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                                       MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    };
    // Taken just before the press, since the switch must put back this cursor and not merely a
    // standard arrow.
    const HCURSOR before = GetCursor();
    SendMessageW(form->Control(IDC_FORM1_CMD_YES), BM_CLICK, 0, 0);

    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(seen, LoadCursorW(nullptr, IDC_WAIT));
    EXPECT_EQ(setCursorAnswer, TRUE) << "the window keeps the wait cursor while the mouse moves";
    EXPECT_EQ(GetCursor(), before);
}

namespace {

// A copy that fails at once, for reasons of its own: no configuration file the switch opens can
// be read (no brief hold, so nothing is waited for). The settings file still can.
DWORD NoFileCanBeRead(file_replace::Step step, const std::wstring& path) {
    return step == file_replace::Step::OpenSource && path != Module1::SettingsFilePath ? ERROR_DISK_FULL : 0;
}

// Filled by the hook while the error box is up and compared after the click has returned.
struct StatusBehindBox {
    std::wstring text;
    LONG weight = 0;
};
StatusBehindBox g_statusBehindBox;

} // namespace

// The window behind the error box does not claim a switch that did not happen: the status line
// is as it was before the press, text and weight, while the box is up.
TEST_F(MainWindowTest, AFailedCopyShowsAnErrorBoxOverTheStatusAsItWas) {
    struct Case {
        const char* name;
        const char* settings; // nullptr: no settings file
        const wchar_t* status;
        LONG weight;
    };
    for (const Case& c : {Case{"status OFF", "[Configuration Status]\r\nStatus=OFF\r\n",
                               L"The ZorvBridge workspace is not active", FW_BOLD},
                          Case{"no settings file", nullptr, L"", FW_NORMAL}}) {
        SCOPED_TRACE(c.name);
        // Both cases share one folder, so the file left by the first has to go before the case
        // that wants none.
        DeleteFileW(ini.c_str());
        OpenWithSettings(c.settings);
        ASSERT_EQ(TextOf(form->Control(IDC_FORM1_TXT_STATUS)), c.status);
        ASSERT_EQ(FontOf(form->Control(IDC_FORM1_TXT_STATUS)).lfWeight, c.weight);
        // Opening without a settings file already shows its warning, so the count before the press
        // is 1 in that case and 0 in the other. The error is therefore the last message, not the
        // first.
        const size_t shownBefore = recorder.messages().size();
        g_statusBehindBox = {};
        recorder.onShow = [](const ShownMessage&) {
            HWND status = GetDlgItem(FindWindowW(FORM1_CLASS_NAME, nullptr), IDC_FORM1_TXT_STATUS);
            g_statusBehindBox = {TextOf(status), FontOf(status).lfWeight};
        };
        {
            // The faults last only for the press; the inner block ends them before the files are
            // read and the next window opens.
            StepFaults faults(NoFileCanBeRead);
            SendMessageW(form->Control(IDC_FORM1_CMD_YES), BM_CLICK, 0, 0);
        }
        // The next round's opening shows a message of its own, which this hook must not answer.
        recorder.onShow = nullptr;

        ASSERT_EQ(recorder.messages().size(), shownBefore + 1);
        const ShownMessage& shown = recorder.messages().back();
        EXPECT_EQ(shown.type, static_cast<UINT>(MB_OK | MB_ICONERROR)) << "an error, not a warning";
        EXPECT_EQ(shown.caption, L"ZORV Bridge Microstation Customization ON-OFF");
        EXPECT_NE(shown.text.find(L"could not be copied to"), std::wstring::npos) << shown.text;
        EXPECT_EQ(g_statusBehindBox.text, c.status);
        EXPECT_EQ(g_statusBehindBox.weight, c.weight);
        if (c.settings) {
            // The undo is checked by the bytes: an existing file is as it was, and a file that was
            // not there has not been left behind.
            EXPECT_EQ(ReadBytes(ini), c.settings);
        } else {
            EXPECT_FALSE(Exists(ini));
        }
        // Does between the two cases what TearDown does after a test, so that the second window
        // does not start with the first one's quit message.
        form.reset();
        PumpMessages();
    }
}

namespace {

// What the program's message loop does with a key press in the window.
void PressKey(const Form1* form, WPARAM key) {
    for (const UINT message : {WM_KEYDOWN, WM_KEYUP}) {
        MSG msg{};
        // Read again for each message: Tab moves the focus on key down, and the key up then
        // belongs to the newly focused control.
        msg.hwnd = GetFocus();
        msg.message = message;
        msg.wParam = key;
        // A key up carries bits 30 and 31, key was down and is being released, besides the repeat
        // count of 1 that both messages have.
        msg.lParam = message == WM_KEYUP ? 0xC0000001 : 1;
        // The dialog handling comes first, as it turns Tab, Enter and Esc into focus moves and
        // commands. Only what it does not take is translated and dispatched.
        if (!IsDialogMessageW(form->hwnd(), &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        PumpMessages();
    }
}

} // namespace

// No button is the default one: none is drawn with the thick default frame, and Enter presses
// none of them, not even the one that has the focus.
TEST_F(MainWindowTest, NoButtonIsTheDefaultAndEnterPressesNone) {
    const char* contents = "[Configuration Status]\r\nStatus=OFF\r\n";
    OpenWithSettings(contents);
    for (const int id : {IDC_FORM1_CMD_YES, IDC_FORM1_CMD_NO, IDC_FORM1_CMD_EXIT}) {
        HWND button = form->Control(id);
        // The button type shares the style word with other flags, so it is masked out before
        // comparing.
        EXPECT_EQ(GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON) << id;
        EXPECT_FALSE(SendMessageW(button, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) << id;
    }
    ASSERT_EQ(GetFocus(), form->Control(IDC_FORM1_CMD_YES));
    PressKey(form.get(), VK_RETURN);
    PressKey(form.get(), VK_ESCAPE);

    ASSERT_NE(form->hwnd(), nullptr) << "Enter or Esc closed the window";
    EXPECT_TRUE(recorder.messages().empty());
    EXPECT_EQ(ReadBytes(ini), contents);
    EXPECT_EQ(GetFocus(), form->Control(IDC_FORM1_CMD_YES));
    // Checked again after the keys, because dialog handling can turn a focused push button into
    // the default one.
    EXPECT_EQ(GetWindowLongW(form->Control(IDC_FORM1_CMD_YES), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON)
        << "the focused button did not become the default";
}

// After the user was in another program, the focus is back on the control it was on.
TEST_F(MainWindowTest, TheFocusReturnsWhereItWasWhenTheWindowIsActiveAgain) {
    OpenWithSettings("[Configuration Status]\r\nStatus=OFF\r\n");
    HWND exit = form->Control(IDC_FORM1_CMD_EXIT);
    // The limit of five turns a missing tab stop into a failed assertion instead of an endless
    // loop.
    for (int presses = 0; presses < 5 && GetFocus() != exit; ++presses)
        PressKey(form.get(), VK_TAB);
    ASSERT_EQ(GetFocus(), exit);

    // A window of this same thread stands in for the other program, as SetActiveWindow works only
    // on windows of the calling thread.
    ScopedWindow other(CreateWindowExW(0, L"STATIC", L"another program", WS_POPUP | WS_VISIBLE, 0, 0, 100,
                                       100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(other);
    SetActiveWindow(other.get());
    PumpMessages();
    ASSERT_EQ(GetActiveWindow(), other.get());
    // Makes sure the focus really left; otherwise the last check would pass without anything
    // having been restored.
    ASSERT_NE(GetFocus(), exit);

    SetActiveWindow(form->hwnd());
    PumpMessages();
    ASSERT_EQ(GetActiveWindow(), form->hwnd());
    EXPECT_EQ(GetFocus(), exit);
}

// Nothing thrown in a handler unwinds into Windows' own code: the user is told, the window
// closes, and the record is put back as after any press that did not switch.
TEST_F(MainWindowTest, AnExceptionInAPressIsToldAndClosesTheWindow) {
    const char* contents = "[Configuration Status]\r\nStatus=OFF\r\n";
    OpenWithSettings(contents);
    {
        // The first step that asks the hook throws, in the middle of the click. SendMessageW must
        // still return normally, with the box shown and the window gone.
        StepFaults faults([](file_replace::Step, const std::wstring&) -> DWORD { throw std::bad_alloc(); });
        SendMessageW(form->Control(IDC_FORM1_CMD_YES), BM_CLICK, 0, 0);
    }
    ASSERT_EQ(recorder.messages().size(), 1u);
    const ShownMessage& shown = recorder.messages()[0];
    EXPECT_EQ(shown.text, L"An unexpected error occurred. The program will close.");
    EXPECT_EQ(shown.caption, L"ZORV Bridge Microstation Customization ON-OFF");
    EXPECT_EQ(shown.type, static_cast<UINT>(MB_OK | MB_ICONERROR));
    EXPECT_EQ(form->hwnd(), nullptr);
    EXPECT_EQ(ReadBytes(ini), contents);
}

// The customization switched on, and a newer release of it shipped since: the status line says
// what it always says when ON, a note under it says that a newer release waits, and ON is
// offered beside OFF. One press of ON takes the new release and says so.
TEST_F(MainWindowTest, ANewerReleaseOfTheCustomizationIsOfferedAndTakenWithOnePress) {
    config_workstation::Workstation station;
    station.files.memoryFile = station.root / L"Customizations.sha256";
    WriteBytes(ini, "[Configuration Status]\r\nStatus=ON\r\n");
    // A real first switch puts the first release in place, so that the changed customConfig
    // written below is a newer one than what is installed.
    ASSERT_EQ(switch_plans::SwitchOn(station.files).end, switch_plans::Outcome::Switched);
    constexpr char kRelease2[] = "# customization\nDEMO = zorv-bridg2\n";
    Sleep(20);
    WriteBytes(station.files.customConfig, kRelease2);
    DWORD error = 0;
    // Opened directly rather than through OpenWithSettings, which would use the installed files
    // instead of this station's.
    form = Form1::Open(GetModuleHandleW(nullptr), station.files, error);
    ASSERT_TRUE(form && form->hwnd());
    PumpMessages();

    EXPECT_EQ(TextOf(form->Control(IDC_FORM1_TXT_STATUS)), L"The ZorvBridge workspace is currently active");
    EXPECT_TRUE(IsWindowEnabled(form->Control(IDC_FORM1_CMD_YES)));
    EXPECT_TRUE(IsWindowEnabled(form->Control(IDC_FORM1_CMD_NO)));
    EXPECT_EQ(GetFocus(), form->Control(IDC_FORM1_CMD_YES));
    HWND note = form->Control(IDC_FORM1_LBL_NOTE);
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(IsWindowVisible(note));
    EXPECT_EQ(TextOf(note), L"A newer release of the customization is waiting: press ON to take it.");
    EXPECT_EQ(FontOf(note).lfWeight, FW_BOLD);
    // Between the status line and the switch buttons, overlapping neither, and wide enough.
    const RECT at = ClientRectOf(note);
    EXPECT_GE(at.top, ClientRectOf(form->Control(IDC_FORM1_TXT_STATUS)).bottom);
    EXPECT_LE(at.bottom, ClientRectOf(form->Control(IDC_FORM1_CMD_YES)).top);
    {
        ScopedWindowDC dc(note);
        ScopedSelect font(dc.get(), reinterpret_cast<HFONT>(SendMessageW(note, WM_GETFONT, 0, 0)));
        const std::wstring text = TextOf(note);
        SIZE extent{};
        // Measures the text as a single line, without wrapping, so the note must fit on one line
        // of its box.
        GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &extent);
        EXPECT_LE(extent.cx, at.right - at.left);
        EXPECT_LE(extent.cy, at.bottom - at.top);
    }

    const FedProcesses nothingRunning({});
    SendMessageW(form->Control(IDC_FORM1_CMD_YES), BM_CLICK, 0, 0);
    // The new release is in place, while both saved copies still hold the stock file: an update
    // must not save the first release over them as if it were stock.
    EXPECT_EQ(ReadBytes(station.files.msConfig), kRelease2);
    EXPECT_EQ(ReadBytes(station.files.savedStock), config_workstation::kStock);
    EXPECT_EQ(ReadBytes(station.files.customSavedStock), config_workstation::kStock);
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(recorder.messages()[0].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    // rfind with position 0 looks only at the start, so this is a prefix test; the rest of the
    // message is left open.
    EXPECT_EQ(
        recorder.messages()[0].text.rfind(L"The ZORV Bridge MicroStation Customization was updated: ", 0), 0u)
        << std::string(recorder.messages()[0].text.begin(), recorder.messages()[0].text.end());
    EXPECT_EQ(form->hwnd(), nullptr) << "one press, then the window closes";
}
