// The guard that keeps the test, campaign and bench programs off a real workstation: its
// decision, and the programs themselves started as if on Windows, ending before they touch C:\.
#include "support/throwaway_machine.h"

#include "common/scoped_win.h"
#include "e2e/workstation.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

struct DecisionCase {
    const char* name;
    bool underWine;
    const wchar_t* optIn;
    const wchar_t* computerName;
    bool run;
    std::vector<std::wstring> refusalSays;
};

// Sets an environment variable, which the programs started meanwhile inherit, and puts the old
// value back at the end.
class ScopedVariable {
  public:
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
        wchar_t old[256];
        const DWORD size = GetEnvironmentVariableW(name, old, ARRAYSIZE(old));
        hadValue_ = size > 0 && size < ARRAYSIZE(old);
        if (hadValue_)
            old_ = old;
        SetEnvironmentVariableW(name, value);
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, hadValue_ ? old_.c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const wchar_t* name_;
    bool hadValue_ = false;
    std::wstring old_;
};

using ScopedObject = ScopedHandle<HandleTraits>;

std::wstring ProgramBeside(const std::wstring& name) {
    wchar_t self[MAX_PATH];
    const std::wstring path(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

struct Ended {
    DWORD exitCode = STILL_ACTIVE;
    std::string output; // stdout and stderr together
};

// Runs a program beside this one to its end (at most two minutes), its output in a file that
// goes away with the last handle.
Ended RunToEnd(const std::wstring& program, const std::wstring& arguments) {
    // A name of its own for every run: under Wine a console program's helper (conhost) may still
    // hold the file of the run before for a moment after that program has ended.
    static int runs = 0;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring outputPath = std::wstring(temp) + L"zorv-guard-" +
                                    std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++runs) +
                                    L".txt";
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    const ScopedFile output(CreateFileW(outputPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                        nullptr));
    Ended ended;
    if (!output) {
        ADD_FAILURE() << "no file for the output, error " << GetLastError();
        return ended;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = output.get();
    std::wstring commandLine = L"\"" + ProgramBeside(program) + L"\" " + arguments;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &started)) {
        ADD_FAILURE() << "could not start it, error " << GetLastError();
        return ended;
    }
    const ScopedObject process(started.hProcess);
    const ScopedObject thread(started.hThread);
    if (WaitForSingleObject(process.get(), 120000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "still running after two minutes";
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), INFINITE);
    }
    GetExitCodeProcess(process.get(), &ended.exitCode);
    SetFilePointer(output.get(), 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(output.get(), buffer, sizeof(buffer), &got, nullptr) && got > 0)
        ended.output.append(buffer, got);
    return ended;
}

struct GuardedProgram {
    const wchar_t* program;
    const wchar_t* arguments; // a run that would change the workstation at once
};

} // namespace

TEST(ThrowawayMachineGuard, RunsUnderWineOrOnTheMachineTheVariableNames) {
    const DecisionCase cases[] = {
        {"Wine", true, L"", L"WINEHOST", true, {}},
        {"Wine, the variable naming another machine", true, L"OFFICE-PC-07", L"WINEHOST", true, {}},
        {"Windows, no variable",
         false,
         L"",
         L"OFFICE-PC-07",
         false,
         {L"Not under Wine", L"ZORV_THROWAWAY_MACHINE is not set", L"\"OFFICE-PC-07\"", L"C:\\Zorv",
          L"C:\\Bentley", L"MicroStation's configuration"}},
        {"Windows, the variable naming another machine",
         false,
         L"TEST-RIG-2",
         L"OFFICE-PC-07",
         false,
         {L"ZORV_THROWAWAY_MACHINE names \"TEST-RIG-2\", not this computer (\"OFFICE-PC-07\")"}},
        {"Windows, a name that only begins like this one's",
         false,
         L"OFFICE-PC-0",
         L"OFFICE-PC-07",
         false,
         {}},
        {"Windows, the variable naming this machine", false, L"TEST-RIG-2", L"TEST-RIG-2", true, {}},
        {"Windows, this machine's name in other letters", false, L"test-rig-2", L"TEST-RIG-2", true, {}},
        {"Windows, the computer's name unreadable", false, L"", L"", false, {L"name could not be read"}},
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const throwaway_machine::Verdict verdict =
            throwaway_machine::Decide(c.underWine, c.optIn, c.computerName);
        EXPECT_EQ(verdict.run, c.run);
        EXPECT_EQ(verdict.refusal.empty(), c.run) << "a refusal always says why, a run says nothing";
        for (const std::wstring& part : c.refusalSays)
            EXPECT_NE(verdict.refusal.find(part), std::wstring::npos)
                << "missing: " << testing::PrintToString(part);
    }
}

TEST(ThrowawayMachineGuard, TellsWineFromWindows) {
    // Every Wine prefix has this key; a Windows installation does not.
    HKEY key = nullptr;
    const bool wineRegistry = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Wine", 0, KEY_READ, &key) == 0;
    if (key)
        RegCloseKey(key);
    EXPECT_EQ(throwaway_machine::UnderWine(), wineRegistry);
}

// Every program that lays out C:\ (or writes under it), started as if on Windows with no opt-in:
// each must end with the guard's code and message, and the workstation must be as it was.
TEST(ThrowawayMachineGuard, EveryProgramThatTouchesCStopsFirstOutsideWine) {
    const GuardedProgram programs[] = {
        {L"unit_tests.exe", L"--gtest_filter=StartUpTest.*"},
        {L"end_to_end_tests.exe", L"--gtest_filter=StartUpEndToEnd.*"},
        {L"in_process_campaign.exe", L"--steps 1"},
        {L"real_exe_campaign.exe", L"--steps 1"},
#ifdef ZORV_BENCH_BUILT
        // Writes the settings file and msconfig.cfg before it starts the (missing) program.
        {L"zorv_bench.exe", L"startup-each missing.exe empty"},
#endif
    };
    const ScopedVariable asIfWindows(throwaway_machine::kAsIfNotWineVariable, L"1");
    const ScopedVariable noOptIn(throwaway_machine::kOptInVariable, nullptr);
    for (const GuardedProgram& p : programs) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(p.program)));
        workstation::Reset();
        workstation::WriteFile(workstation::kSettingsFile, "[Configuration Status]\r\nStatus=ON\r\n");
        workstation::WriteFile(L"C:\\Zorv\\Bridge\\Graphics\\config\\KVmsconfig.cfg", "customization\r\n");
        workstation::WriteFile(L"C:\\Bentley\\Program\\MicroStation\\config\\msconfig.cfg", "stock\r\n");
        const std::string before = workstation::Snapshot();

        const Ended ended = RunToEnd(p.program, p.arguments);
        EXPECT_EQ(ended.exitCode, 3u) << ended.output;
        EXPECT_NE(ended.output.find("refused to run. Not under Wine, and ZORV_THROWAWAY_MACHINE is not set"),
                  std::string::npos)
            << ended.output;
        EXPECT_EQ(workstation::Snapshot(), before);
    }
    workstation::Reset();
}

// The opt-in as a person sets it on a throwaway Windows machine: only that machine's name opens
// the programs. Listing the tests touches nothing, so the run that is let through is harmless.
TEST(ThrowawayMachineGuard, TheVariableOpensTheProgramsOnlyOnTheMachineItNames) {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = ARRAYSIZE(name);
    ASSERT_TRUE(GetComputerNameW(name, &size));
    const struct {
        const wchar_t* optIn;
        DWORD exitCode;
    } cases[] = {{name, 0}, {L"ANOTHER-MACHINE", 3}, {L"", 3}};
    const ScopedVariable asIfWindows(throwaway_machine::kAsIfNotWineVariable, L"1");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.optIn)));
        const ScopedVariable optIn(throwaway_machine::kOptInVariable, c.optIn);
        const Ended ended = RunToEnd(L"end_to_end_tests.exe", L"--gtest_list_tests");
        EXPECT_EQ(ended.exitCode, c.exitCode) << ended.output;
    }
    if (throwaway_machine::UnderWine()) {
        // And under Wine no variable is needed.
        const ScopedVariable underWine(throwaway_machine::kAsIfNotWineVariable, nullptr);
        const ScopedVariable noOptIn(throwaway_machine::kOptInVariable, nullptr);
        EXPECT_EQ(RunToEnd(L"end_to_end_tests.exe", L"--gtest_list_tests").exitCode, 0u);
    }
}
