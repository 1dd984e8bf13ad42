#pragma once

#include <string>

// The test, campaign and bench programs create and delete files under C:\ (C:\Zorv, C:\Bentley,
// MicroStation's configuration): on an office workstation they would wipe its setup. They run
// only under Wine, or on a Windows machine that someone has named, in the environment, as one
// that may be wiped.
namespace throwaway_machine {

// The variable that names a throwaway Windows machine: it opens the tests there only when it
// holds that computer's own name, so a value left set on another machine opens nothing.
inline constexpr wchar_t kOptInVariable[] = L"ZORV_THROWAWAY_MACHINE";

// For the guard's own test: when set, the guard takes Wine for Windows. It can only refuse more.
inline constexpr wchar_t kAsIfNotWineVariable[] = L"ZORV_GUARD_AS_IF_NOT_WINE";

// How a refused program ends, before it touches anything.
inline constexpr int kRefusedExitCode = 3;

struct Verdict {
    bool run = false;
    std::wstring refusal; // why not, for a person; empty when it runs
};

// The decision alone: under Wine it runs; elsewhere only when the opt-in variable holds this
// computer's name (compared as Windows compares computer names, ignoring case).
Verdict Decide(bool underWine, const std::wstring& optIn, const std::wstring& computerName);

// Wine's ntdll exports wine_get_version; Windows' does not.
bool UnderWine();

// Called first thing by every program that touches C:\. Where the decision refuses, prints the
// refusal to stderr and ends the process with kRefusedExitCode.
void RequireThrowawayMachine();

} // namespace throwaway_machine
