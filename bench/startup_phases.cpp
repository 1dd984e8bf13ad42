// The program's start-up, step by step, with the time of each step, for the benchmark's
// start-up breakdown. Built with the program's resources and libraries, so the loader
// does the same work as for ZorvBridgeOnOff.exe; the steps run in the program's order.
//   startup_phases <launch ticks> <result file>   writes "name ms" lines, ms since launch
//   startup_phases --exit-at-entry                 ends at once (the loader's share alone)
#include "common/scoped_win.h"
#include "resources/resource_ids.h"
#include "startup/start_up.h"
#include "window/logo_picture.h"
#include "window/main_window.h"
#include "window/main_window_layout.h"
#include "window/main_window_view.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

LONGLONG Ticks() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

// The window's four fonts, created and measured once as the window does.
void CreateAndMeasureFonts() {
    ScopedWindowDC screen(nullptr);
    for (const form1::FontDef& def : form1::kFonts) {
        LOGFONTW font{};
        font.lfHeight =
            form1::FontHeightForDpi(def.hundredthsOfPoint, GetDeviceCaps(screen.get(), LOGPIXELSY));
        font.lfWeight = def.bold ? FW_BOLD : FW_NORMAL;
        font.lfCharSet = DEFAULT_CHARSET;
        static_assert(std::size(form1::kFontFace) <= LF_FACESIZE, "the face name fits in LOGFONTW");
        std::copy(std::begin(form1::kFontFace), std::end(form1::kFontFace), font.lfFaceName);
        ScopedFont created(CreateFontIndirectW(&font));
        ScopedSelect select(screen.get(), created.get());
        SIZE extent{};
        GetTextExtentPoint32W(screen.get(), L"Application Title", 17, &extent);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    const LONGLONG entry = Ticks();
    if (__argc > 1 && std::wstring(__wargv[1]) == L"--exit-at-entry")
        return 0;
    if (__argc < 3)
        return 2;
    const LONGLONG launched = _wtoi64(__wargv[1]);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::string report;
    LONGLONG last = launched;
    auto mark = [&](const char* name, LONGLONG at) {
        char line[96];
        snprintf(line, sizeof line, "%s %.3f\n", name,
                 static_cast<double>(at - last) * 1000.0 / static_cast<double>(frequency.QuadPart));
        report += line;
        last = at;
    };
    mark("process-start-to-wWinMain", entry);

    const INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    mark("InitCommonControlsEx", Ticks());

    { LogoPicture logo = LogoPicture::Load(instance, IDB_LOGO); }
    mark("logo-LoadImage", Ticks());

    CreateAndMeasureFonts();
    mark("fonts", Ticks());

    int exitCode = 0;
    std::unique_ptr<Form1> form = Module1::StartUp(instance, exitCode);
    mark("window-create-load-show", Ticks());
    if (!form)
        return 1;

    std::ofstream(std::filesystem::path(__wargv[2]), std::ios::binary) << report;
    return RunMessageLoop(*form);
}
