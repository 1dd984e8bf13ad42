#include "startup_breakdown.h"

#include "bench_settings.h"
#include "processes.h"
#include "scratch_files.h"
#include "timing.h"
#include "window_classes.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace bench {

namespace {

constexpr int kRuns = 15;

void PrintLine(const char* what, double ms) {
    printf("  %-62s %8.1f ms\n", what, ms);
}

void ProcessStartAndEnd(const std::wstring& bin) {
    std::vector<double> bare;
    std::vector<double> resources;
    std::vector<double> linked;
    for (int i = 0; i < kRuns; ++i) {
        Progress("\rprocess start and end %d/%d", i + 1, kRuns);
        bare.push_back(RunToEnd(bin + L"\\entry_only.exe"));
        resources.push_back(RunToEnd(bin + L"\\entry_only_resources.exe"));
        linked.push_back(RunToEnd(bin + L"\\startup_phases.exe", L"--exit-at-entry"));
    }
    Progress("\n");
    printf("Launch to end of a program that ends in wWinMain (medians of %d interleaved runs):\n", kRuns);
    PrintLine("bare (kernel32, user32, msvcrt)", Median(bare));
    PrintLine("with the program's resources (manifest: common controls 6)", Median(resources));
    PrintLine("with the resources and the program's DLLs (comctl32, version, ...)", Median(linked));
}

// Starts load_each, which loads the named DLLs in order in a fresh process, and reads back the
// milliseconds each load took (-1 for one that failed).
std::vector<double> TimeLoads(const std::wstring& bin, const std::wstring& loads, const std::wstring& names) {
    Launched run = Launch(bin + L"\\load_each.exe", L"\"" + loads + L"\" " + names);
    WaitForSingleObject(run.pi.hProcess, INFINITE);
    Close(run);
    std::vector<double> ms;
    std::ifstream in{std::filesystem::path(loads)};
    std::string name;
    double value = 0;
    int ok = 0;
    while (in >> name >> value >> ok)
        ms.push_back(ok ? value : -1);
    return ms;
}

double SumOf(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values)
        sum += v;
    return sum;
}

// Each of the program's DLLs loaded alone in a fresh process, then all in import order.
void DllLoads(const std::wstring& bin) {
    const std::wstring loads = ScratchRoot() + L"-loads.txt";
    const std::vector<std::wstring> dlls = {L"comctl32.dll", L"gdi32.dll"};
    std::vector<std::vector<double>> alone(dlls.size());
    std::vector<double> allInOrder;
    std::wstring all;
    for (const std::wstring& dll : dlls)
        all += dll + L" ";
    for (int i = 0; i < kRuns; ++i) {
        Progress("\rDLL loads %d/%d", i + 1, kRuns);
        for (size_t d = 0; d < dlls.size(); ++d) {
            const std::vector<double> ms = TimeLoads(bin, loads, dlls[d]);
            alone[d].push_back(ms.empty() ? -1 : ms[0]);
        }
        allInOrder.push_back(SumOf(TimeLoads(bin, loads, all)));
    }
    Progress("\n");
    DeleteFileW(loads.c_str());
    printf("LoadLibraryW of each of the program's DLLs, alone in a fresh process (medians of %d runs):\n",
           kRuns);
    for (size_t d = 0; d < dlls.size(); ++d)
        printf("  %-62ls %8.1f ms\n", dlls[d].c_str(), Median(alone[d]));
    PrintLine("all of them, one after another", Median(allInOrder));
}

// The steps startup_phases.exe wrote, "name ms" a line, in order.
struct Steps {
    std::vector<std::string> names;
    std::vector<std::vector<double>> values;
    std::vector<double> total;
};

void ReadSteps(const std::wstring& result, Steps& steps) {
    std::ifstream in{std::filesystem::path(result)};
    if (!in)
        Fail("reading the start-up steps", 0);
    std::string name;
    double ms = 0;
    for (size_t k = 0; in >> name >> ms; ++k) {
        if (k == steps.names.size()) {
            steps.names.push_back(name);
            steps.values.emplace_back();
        }
        steps.values[k].push_back(ms);
    }
}

void StartOnceInSteps(const std::wstring& bin, const std::wstring& result, Steps& steps) {
    DeleteFileW(result.c_str());
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    Launched run =
        Launch(bin + L"\\startup_phases.exe", std::to_wstring(now.QuadPart) + L" \"" + result + L"\"");
    HWND hwnd = WaitForIdleWindow(run, kProductWindowClass);
    steps.total.push_back(Now() - run.started);
    CloseAndWait(run, hwnd);
    ReadSteps(result, steps);
}

void StartUpSteps(const std::wstring& bin) {
    const std::wstring result = ScratchRoot() + L"-phases.txt";
    Steps steps;
    for (int i = 0; i < kRuns; ++i) {
        Progress("\rstart-up steps %d/%d", i + 1, kRuns);
        StartOnceInSteps(bin, result, steps);
    }
    Progress("\n");
    DeleteFileW(result.c_str());
    printf("The program's start-up, step by step (medians of %d runs, ms since the step before):\n", kRuns);
    double sum = 0;
    for (size_t k = 0; k < steps.names.size(); ++k) {
        PrintLine(steps.names[k].c_str(), Median(steps.values[k]));
        sum += Median(steps.values[k]);
    }
    PrintLine("(sum of the steps)", sum);
    PrintLine("launch to idle, visible window, as in the table", Median(steps.total));
}

} // namespace

int RunStartupPhases(const std::wstring& bin) {
    ResetWorkstationForOn(kSizes[0], true);
    ProcessStartAndEnd(bin);
    DllLoads(bin);
    StartUpSteps(bin);
    return 0;
}

} // namespace bench
