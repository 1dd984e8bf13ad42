#include "common/message_box.h"

namespace {

// Before a front end has named its sink there is nobody to tell: the debugger hears of it.
int NoFrontEnd(HWND, const std::wstring& text, const std::wstring&, UINT) {
    OutputDebugStringW(text.c_str());
    return IDOK;
}

MessageSink g_sink = NoFrontEnd;

} // namespace

int ShowMessage(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
    return g_sink(owner, text, caption, type);
}

MessageSink SetMessageSink(MessageSink sink) {
    MessageSink previous = g_sink;
    g_sink = sink ? sink : NoFrontEnd;
    return previous;
}
