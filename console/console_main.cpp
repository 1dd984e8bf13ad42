#include "common/message_box.h"
#include "console/console_output.h"
#include "console/console_verbs.h"

#include <windows.h>

#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    // Libraries loaded from here on come from System32 only, never from the program's folder or
    // the current one, which users may be able to write.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Whatever the shared code would show in a box is printed instead.
    SetMessageSink(console_output::PrintMessage);
    return console_verbs::Run(std::vector<std::wstring>(argv + 1, argv + argc));
}
