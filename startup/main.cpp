#include "common/message_box.h"
#include "startup/start_up.h"
#include "window/main_window.h"

#include <commctrl.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // Libraries loaded from here on come from System32 only, never from the exe's folder or the
    // current one, which users may be able to write.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetMessageSink(MessageBoxSink);
    // Version 6 common controls, as the manifest asks, for the themed buttons and box.
    const INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    int exitCode = 0;
    std::unique_ptr<Form1> form = Module1::StartUp(instance, exitCode);
    if (!form)
        return exitCode;
    return RunMessageLoop(*form);
}
