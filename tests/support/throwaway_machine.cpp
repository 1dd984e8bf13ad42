/*
 * Decides from the environment whether this process may go on, and ends it if not.
 * RequireThrowawayMachine gathers the facts (Wine or not, the opt-in value, the computer's name)
 * and hands them to Decide, which reads nothing from the system itself and so can be tested with
 * made-up names. A failed read arrives there as an empty string, which outside Wine leads to a
 * refusal.
 */
#include "throwaway_machine.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace throwaway_machine {

namespace {

constexpr wchar_t kWhatItDoes[] =
    L"It creates and deletes files under C:\\ (C:\\Zorv, C:\\Bentley and MicroStation's configuration) and "
    L"would wipe a workstation's setup. It runs under Wine; on a Windows machine that may be wiped, set ";
constexpr wchar_t kWhatItNeeds[] = L" to that machine's name.";

std::wstring Variable(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    // The first size counts the closing null, the second call's result does not, so the resize
    // drops it: "AB" gives 3, then 2.
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

std::wstring ComputerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = ARRAYSIZE(name);
    return GetComputerNameW(name, &size) ? std::wstring(name, size) : std::wstring();
}

std::wstring ProgramName() {
    wchar_t path[MAX_PATH] = {};
    // The call fills path before the string's constructor copies from it.
    const std::wstring full(path, GetModuleFileNameW(nullptr, path, ARRAYSIZE(path)));
    return full.substr(full.find_last_of(L'\\') + 1);
}

bool SameComputerName(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

} // namespace

Verdict Decide(bool underWine, const std::wstring& optIn, const std::wstring& computerName) {
    if (underWine)
        return {true, {}};
    const std::wstring variable = kOptInVariable;
    std::wstring why = L"Not under Wine, and ";
    // Tested before the names are compared: an empty opt-in would otherwise equal an unreadable
    // name and let the program run.
    if (computerName.empty())
        why += L"this computer's name could not be read.";
    else if (optIn.empty())
        why += variable + L" is not set (this computer is \"" + computerName + L"\").";
    else if (!SameComputerName(optIn, computerName))
        why += variable + L" names \"" + optIn + L"\", not this computer (\"" + computerName + L"\").";
    else
        return {true, {}};
    return {false, why + L" " + kWhatItDoes + variable + kWhatItNeeds};
}

bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void RequireThrowawayMachine() {
    // The variable can turn true into false, never false into true.
    const bool underWine = UnderWine() && Variable(kAsIfNotWineVariable).empty();
    const Verdict verdict = Decide(underWine, Variable(kOptInVariable), ComputerName());
    if (verdict.run)
        return;
    std::fwprintf(stderr, L"%ls: refused to run. %ls\n", ProgramName().c_str(), verdict.refusal.c_str());
    std::fflush(stderr);
    std::exit(kRefusedExitCode);
}

} // namespace throwaway_machine
