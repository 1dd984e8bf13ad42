/*
 * Reports an event to the system log with the SID of the process's user attached, through advapi32
 * functions looked up at run time. Write reads the user from the process token and passes it with
 * the event to the current reporter, a pointer shared by the whole process that SetReporter swaps.
 * The function table is filled once, on first use, and counts as loaded only when complete;
 * otherwise the user stays unknown, SystemReporter returns ERROR_PROC_NOT_FOUND and no source is
 * reported as registered.
 */
#include "common/event_log.h"

#include "common/scoped_win.h"
#include "common/system_function.h"

#include <utility>

namespace event_log {

namespace {

// advapi32 is loaded only by a process that writes an event, from System32: the console's
// status, which writes none, does without it.
struct Advapi {
    using RegisterFn = HANDLE(WINAPI*)(LPCWSTR, LPCWSTR);
    using ReportFn = BOOL(WINAPI*)(HANDLE, WORD, WORD, DWORD, PSID, WORD, DWORD, LPCWSTR*, LPVOID);
    using DeregisterFn = BOOL(WINAPI*)(HANDLE);
    using OpenTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE);
    using TokenInformationFn = BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
    using OpenKeyFn = LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
    using CloseKeyFn = LSTATUS(WINAPI*)(HKEY);

    Advapi() {
        HMODULE advapi = system_function::SystemDll(L"advapi32.dll");
        registerSource = system_function::FunctionOf<RegisterFn>(advapi, "RegisterEventSourceW");
        report = system_function::FunctionOf<ReportFn>(advapi, "ReportEventW");
        deregister = system_function::FunctionOf<DeregisterFn>(advapi, "DeregisterEventSource");
        openToken = system_function::FunctionOf<OpenTokenFn>(advapi, "OpenProcessToken");
        tokenInformation = system_function::FunctionOf<TokenInformationFn>(advapi, "GetTokenInformation");
        openKey = system_function::FunctionOf<OpenKeyFn>(advapi, "RegOpenKeyExW");
        closeKey = system_function::FunctionOf<CloseKeyFn>(advapi, "RegCloseKey");
    }
    bool loaded() const {
        return registerSource && report && deregister && openToken && tokenInformation && openKey && closeKey;
    }

    RegisterFn registerSource = nullptr;
    ReportFn report = nullptr;
    DeregisterFn deregister = nullptr;
    OpenTokenFn openToken = nullptr;
    TokenInformationFn tokenInformation = nullptr;
    OpenKeyFn openKey = nullptr;
    CloseKeyFn closeKey = nullptr;
};

const Advapi& Functions() {
    static const Advapi advapi;
    return advapi;
}

DWORD SystemReporter(const std::wstring& source, const Event& event, PSID user) {
    const Advapi& advapi = Functions();
    if (!advapi.loaded())
        return ERROR_PROC_NOT_FOUND;
    HANDLE log = advapi.registerSource(nullptr, source.c_str());
    if (!log)
        return GetLastError();
    // These pointers borrow the event's own strings, which must stay unchanged until the report
    // call returns.
    std::vector<LPCWSTR> strings;
    for (const std::wstring& text : event.strings)
        strings.push_back(text.c_str());
    const BOOL written = advapi.report(log, static_cast<WORD>(event.type), 0, event.id, user,
                                       static_cast<WORD>(strings.size()), 0, strings.data(), nullptr);
    // Read before the source is closed, since that call may change the last error.
    const DWORD error = written ? 0 : GetLastError();
    advapi.deregister(log);
    return error;
}

Reporter g_reporter = SystemReporter;

// The user the process runs as, from its token; empty when it cannot be read.
std::vector<BYTE> ProcessUser() {
    const Advapi& advapi = Functions();
    HANDLE token = nullptr;
    if (!advapi.loaded() || !advapi.openToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    // Closes the token on each return below.
    const ScopedHandle<HandleTraits> owned(token);
    DWORD size = 0;
    // Called without a buffer, this fails by design and only tells the size needed; a size still
    // at 0 means that even this could not be learnt.
    advapi.tokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size == 0 || !advapi.tokenInformation(token, TokenUser, user.data(), size, &size))
        return {};
    return user;
}

} // namespace

DWORD Write(const std::wstring& source, const Event& event) {
    const std::vector<BYTE> user = ProcessUser();
    // The SID lies inside the user buffer, so that buffer has to outlive the reporter's call.
    // Without a user the event is still written, with a null SID.
    PSID sid = user.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    return g_reporter(source, event, sid);
}

bool SourceRegistered(const std::wstring& source) {
    const Advapi& advapi = Functions();
    HKEY key = nullptr;
    const std::wstring path = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + source;
    // Asks for read access only. A key that exists but may not be opened also counts as not
    // registered.
    if (!advapi.loaded() ||
        advapi.openKey(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    advapi.closeKey(key);
    return true;
}

Reporter SetReporter(Reporter reporter) {
    // Passing the returned pointer back in later restores the earlier reporter.
    return std::exchange(g_reporter, reporter ? reporter : SystemReporter);
}

} // namespace event_log
