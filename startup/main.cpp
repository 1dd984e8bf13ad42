#include "startup/start_up.h"
#include "window/main_window.h"

#include <commctrl.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // Version 6 common controls, as the manifest asks, for the themed buttons and box.
    const INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    int exitCode = 0;
    std::unique_ptr<Form1> form = Module1::StartUp(instance, exitCode);
    if (!form)
        return exitCode;
    return RunMessageLoop(*form);
}
