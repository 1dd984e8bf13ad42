#include "common/message_box.h"

namespace {

int SystemMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
    return MessageBoxW(owner, text.c_str(), caption.c_str(), type);
}

MessageSink g_sink = SystemMessageBox;

} // namespace

int ShowMessage(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
    return g_sink(owner, text, caption, type);
}

MessageSink SetMessageSink(MessageSink sink) {
    MessageSink previous = g_sink;
    g_sink = sink ? sink : SystemMessageBox;
    return previous;
}
