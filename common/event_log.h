#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Events in the Windows Application log: one entry under an event source, with the sentence
// for its id taken from the source's message table and the strings put into it, and the user
// who ran the program.
namespace event_log {

enum class Type : WORD {
    Information = EVENTLOG_INFORMATION_TYPE,
    Warning = EVENTLOG_WARNING_TYPE,
    Error = EVENTLOG_ERROR_TYPE,
};

struct Event {
    DWORD id; // as the message table numbers it, severity bits included
    Type type;
    std::vector<std::wstring> strings;
};

// Writes the event under source, carrying the process's user. 0, or why it could not be written.
DWORD Write(const std::wstring& source, const Event& event);

// True when the source is registered in the Application log (its key there exists), so that
// Event Viewer finds its sentences. Events are written either way.
bool SourceRegistered(const std::wstring& source);

// What takes the event once it is ready: the system's ReportEventW unless a test puts its own
// here. Wine accepts the calls and keeps nothing: its RegisterEventSourceW hands out a made-up
// handle and its ReportEventW only passes the strings to its debug channel. Returns the
// previous one; nullptr puts the system's back.
using Reporter = DWORD (*)(const std::wstring& source, const Event& event, PSID user);
Reporter SetReporter(Reporter reporter);

} // namespace event_log
