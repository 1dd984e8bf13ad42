// Measures ZorvBridgeOnOff against plain Win32 yardsticks and prints one table: start-up
// against an empty window and against one with the program's manifest and three themed
// buttons, the ON switch against durable and bare copies made one after another, the real program's
// ON press, its peak working set and its size. Every timed figure is the median of paired,
// interleaved runs (program, yardstick, program, ...), so drift hits both alike.
//
//   zorv_bench table <bin folder> [--quick]   the whole table (what make bench prints)
//   zorv_bench peak <folder>                  one ON switch in a fresh process; writes its peak
//   zorv_bench switch-phases                  where the time of an ON switch goes
//   zorv_bench startup-phases <bin folder>    where the start-up time goes
//   zorv_bench startup <bin folder>           the start-up pairs alone, run by run
//   zorv_bench switch [rounds]                the switch rows alone (15 rounds each unless told)
//   zorv_bench startup-each <exe> product|empty|themed   one program started 15 times in a row
//   zorv_bench calls                          the calls a press makes, by function
#include "call_counts.h"
#include "common/file_facts.h"
#include "startup/settings_file.h"
#include "support/throwaway_machine.h"
#include "window/file_compare.h"
#include "window/switch_plans.h"
#include "window/switch_press.h"
#include "window/main_window_ids.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <io.h>
#include <memory>
#include <string>
#include <vector>

using config_paths::ConfigFiles;

namespace {

// ---- timing and statistics -------------------------------------------------------------

double Now() {
    static const double ticksPerMs = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / ticksPerMs;
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median of the ratios of runs made in turn: a[0] / b[0], a[1] / b[1], ...
double PairedRatio(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        ratios.push_back(a[i] / b[i]);
    return Median(ratios);
}

// Product and yardstick run in turn; the ratio is the median of the pairs' ratios.
struct Paired {
    std::vector<double> product, baseline;
    void Add(double a, double b) {
        product.push_back(a);
        baseline.push_back(b);
    }
    double Ratio() const { return PairedRatio(product, baseline); }
};

// Progress goes to a terminal only; in a log it would be one long line of noise.
void Progress(const char* format, ...) {
    static const bool toTerminal = _isatty(_fileno(stderr)) != 0;
    if (!toTerminal)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fflush(stderr);
}

[[noreturn]] void Fail(const char* what, DWORD error = GetLastError()) {
    fprintf(stderr, "\nbench: %s failed (error %lu)\n", what, error);
    exit(2);
}

// ---- files ---------------------------------------------------------------------------------

constexpr DWORD kBlockBytes = 1 << 20;

// The durable yardstick's temporary file, beside each destination.
constexpr wchar_t kDurableTempName[] = L"zorv-bench-copy.tmp";

// A megabyte of invented configuration text. Stock and customization differ from the
// first line, as two real configuration files would.
std::string TextBlock(const char* kind) {
    std::string text = std::string("# Invented ") + kind + " configuration written by the benchmark\r\n";
    for (int i = 0; text.size() < kBlockBytes; ++i) {
        char line[128];
        snprintf(line, sizeof line, "BENCH_%s_SETTING_%06d = $(_BENCH_ROOT)%s/folder%06d/\r\n", kind, i, kind,
                 i);
        text += line;
    }
    text.resize(kBlockBytes);
    return text;
}

const std::string& StockBlock() {
    static const std::string block = TextBlock("stock");
    return block;
}
const std::string& CustomBlock() {
    static const std::string block = TextBlock("custom");
    return block;
}

void WriteBytes(const std::wstring& path, const std::string& block, ULONGLONG size) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        Fail("creating a bench file");
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<ULONGLONG>(size, block.size()));
        DWORD written = 0;
        if (!WriteFile(file, block.data(), chunk, &written, nullptr) || written != chunk)
            Fail("writing a bench file");
        size -= chunk;
    }
    CloseHandle(file);
}

void WriteText(const std::wstring& path, const char* text) {
    WriteBytes(path, text, strlen(text));
}

void MakeFolders(const std::wstring& path) {
    for (size_t i = 3; i <= path.size(); ++i)
        if (i == path.size() || path[i] == L'\\')
            CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
}

// The state before an ON press: stock bytes in msconfig.cfg, no saved copies. The
// customization's file is written once per size and left alone.
void ResetForOn(const ConfigFiles& files, ULONGLONG size) {
    WriteBytes(files.msConfig, StockBlock(), size);
    DeleteFileW(files.savedStock.c_str());
    DeleteFileW(files.customSavedStock.c_str());
}

void SetUpForOn(const ConfigFiles& files, ULONGLONG size) {
    WriteBytes(files.customConfig, CustomBlock(), size);
    ResetForOn(files, size);
}

// Four files laid out as on a workstation, two folders, under a scratch folder.
ConfigFiles ScratchFiles(const std::wstring& root) {
    MakeFolders(root + L"\\cad");
    MakeFolders(root + L"\\custom");
    return {root + L"\\cad\\msconfig.cfg",
            root + L"\\cad\\amsconfig.cfg",
            root + L"\\custom\\amsconfig.cfg",
            root + L"\\custom\\KVmsconfig.cfg",
            root + L"\\backup",
            root + L"\\Customizations.sha256"};
}

std::wstring ScratchRoot() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"zorv-bench";
}

void RemoveScratch(const std::wstring& root) {
    const ConfigFiles files = ScratchFiles(root);
    for (const std::wstring* path : {&files.msConfig, &files.savedStock, &files.customSavedStock,
                                     &files.customConfig, &files.memoryFile})
        DeleteFileW(path->c_str());
    DeleteFileW((root + L"\\peak.txt").c_str());
    DeleteFileW((root + L"\\cad\\" + kDurableTempName).c_str());
    DeleteFileW((root + L"\\custom\\" + kDurableTempName).c_str());
    RemoveDirectoryW((root + L"\\cad").c_str());
    RemoveDirectoryW((root + L"\\custom").c_str());
    RemoveDirectoryW(root.c_str());
}

// ---- processes and windows -----------------------------------------------------------------

struct Launched {
    PROCESS_INFORMATION pi{};
    double started = 0; // Now() just before CreateProcessW
};

Launched Launch(const std::wstring& exe, const std::wstring& arguments = L"") {
    Launched run;
    std::wstring commandLine = L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    run.started = Now();
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &run.pi))
        Fail("CreateProcessW");
    return run;
}

void Close(const Launched& run) {
    CloseHandle(run.pi.hThread);
    CloseHandle(run.pi.hProcess);
}

HWND FindVisibleWindow(DWORD pid, const wchar_t* className) {
    struct Search {
        DWORD pid;
        const wchar_t* className;
        HWND found;
    } search{pid, className, nullptr};
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            wchar_t name[64] = {};
            GetClassNameW(hwnd, name, 64);
            if (owner == s->pid && IsWindowVisible(hwnd) && lstrcmpW(name, s->className) == 0) {
                s->found = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Idle first (the process has reached its message loop), then the window must be visible.
HWND WaitForIdleWindow(const Launched& run, const wchar_t* className) {
    if (WaitForInputIdle(run.pi.hProcess, 30000) != 0)
        Fail("WaitForInputIdle");
    const double deadline = Now() + 30000;
    for (;;) {
        if (HWND hwnd = FindVisibleWindow(run.pi.dwProcessId, className))
            return hwnd;
        if (Now() > deadline)
            Fail("waiting for the window", 0);
        Sleep(1);
    }
}

void CloseAndWait(Launched& run, HWND hwnd) {
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(run.pi.hProcess, 30000) != WAIT_OBJECT_0) {
        TerminateProcess(run.pi.hProcess, 1);
        Fail("waiting for the program to end after WM_CLOSE", 0);
    }
    Close(run);
}

// ---- the installed workstation in the bench prefix -------------------------------------------

constexpr wchar_t kProductWindowClass[] = FORM1_CLASS_NAME;
constexpr wchar_t kEmptyWindowClass[] = L"ZorvBenchEmptyWindow";
constexpr wchar_t kThemedWindowClass[] = L"ZorvBenchThemedWindow";
constexpr wchar_t kSettingsFile[] = L"C:\\Zorv\\Bridge\\ZorvBridge.ini";
constexpr char kStatusOff[] = "[Configuration Status]\r\nStatus=OFF\r\n";

void ResetWorkstationForOn(ULONGLONG size, bool rewriteCustom) {
    const ConfigFiles files = config_paths::InstalledFiles();
    MakeFolders(file_facts::FolderOf(files.customConfig));
    MakeFolders(file_facts::FolderOf(files.msConfig));
    WriteText(kSettingsFile, kStatusOff);
    if (rewriteCustom)
        SetUpForOn(files, size);
    else
        ResetForOn(files, size);
}

// ---- the figures ---------------------------------------------------------------------------------

struct Settings {
    std::wstring bin;
    int startupPairs = 31;
    int warmUpPairs = 5;
    int switchPairs[3] = {41, 31, 15};
    int pressRuns = 15;
};

constexpr ULONGLONG kSizes[3] = {10ull * 1024, 1024ull * 1024, 100ull * 1024 * 1024};
constexpr const char* kSizeNames[3] = {"10 KB", "1 MB", "100 MB"};

double StartOnce(const std::wstring& exe, const wchar_t* className) {
    Launched run = Launch(exe);
    HWND hwnd = WaitForIdleWindow(run, className);
    const double elapsed = Now() - run.started;
    CloseAndWait(run, hwnd);
    return elapsed;
}

// The program's start-up against both window yardsticks, run in turn in each round.
struct StartUpRuns {
    Paired empty;  // product, bare empty window
    Paired themed; // the same product runs, the window with the manifest and three themed buttons
};

StartUpRuns MeasureStartUp(const Settings& s) {
    const std::wstring product = s.bin + L"\\ZorvBridgeOnOff.exe";
    const std::wstring empty = s.bin + L"\\empty_window.exe";
    const std::wstring themed = s.bin + L"\\themed_window.exe";
    ResetWorkstationForOn(kSizes[0], true);
    // A fresh wineserver starts Wine's own services alongside the first programs; those
    // first starts are left out.
    for (int i = 0; i < s.warmUpPairs; ++i) {
        Progress("\rwarm-up %d/%d", i + 1, s.warmUpPairs);
        StartOnce(product, kProductWindowClass);
        StartOnce(empty, kEmptyWindowClass);
        StartOnce(themed, kThemedWindowClass);
    }
    StartUpRuns result;
    for (int i = 0; i < s.startupPairs; ++i) {
        Progress("\rstart-up %d/%d", i + 1, s.startupPairs);
        const double a = StartOnce(product, kProductWindowClass);
        const double b = StartOnce(empty, kEmptyWindowClass);
        const double c = StartOnce(themed, kThemedWindowClass);
        result.empty.Add(a, b);
        result.themed.Add(a, c);
    }
    Progress("\n");
    return result;
}

// The three copies of an ON switch, each made by copy.
bool CopyThree(const ConfigFiles& f, bool (*copy)(const std::wstring&, const std::wstring&)) {
    return copy(f.msConfig, f.savedStock) && copy(f.savedStock, f.customSavedStock) &&
           copy(f.customConfig, f.msConfig);
}

bool CopyBare(const std::wstring& source, const std::wstring& destination) {
    return CopyFileW(source.c_str(), destination.c_str(), FALSE) != FALSE;
}

std::wstring DurableTempFor(const std::wstring& destination) {
    return destination.substr(0, destination.find_last_of(L'\\') + 1) + kDurableTempName;
}

// The platform's floor for a whole-or-nothing copy that is on disk when it returns, as Windows
// documents it: CopyFileW into a temporary file beside the destination, that file flushed, renamed
// over the destination, and flushed again in its new place through the same handle.
// MOVEFILE_WRITE_THROUGH alone does not make a rename durable: Microsoft documents it for a
// move made as a copy and a delete, and Wine ignores it, so the second flush is what makes the
// rename last, as the program's own copies do. Its fixed name costs nothing to find, where a
// program must find a free one. flushAfter false: the first flush only (the bench's yardstick
// before the program flushed its renames), shown for comparison.
bool CopyDurably(const std::wstring& source, const std::wstring& destination, bool flushAfter) {
    const std::wstring temp = DurableTempFor(destination);
    if (!CopyFileW(source.c_str(), temp.c_str(), FALSE))
        return false;
    HANDLE file = CreateFileW(temp.c_str(), DELETE | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool done = FlushFileBuffers(file) && MoveFileExW(temp.c_str(), destination.c_str(),
                                                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (done && flushAfter)
        done = FlushFileBuffers(file) != FALSE;
    CloseHandle(file);
    return done;
}

bool CopyDurably(const std::wstring& source, const std::wstring& destination) {
    return CopyDurably(source, destination, true);
}

bool CopyFlushedBeforeRename(const std::wstring& source, const std::wstring& destination) {
    return CopyDurably(source, destination, false);
}

bool CopyPlainly(const ConfigFiles& f) {
    return CopyThree(f, CopyBare);
}

// The ON switch against both yardsticks, the three in turn. Each round starts with another of
// them, so that none always runs first (or always follows the same one).
struct SwitchRuns {
    std::vector<double> product, durable, flushedBefore, bare;
    double DurableRatio() const { return PairedRatio(product, durable); }
    double FlushedBeforeRatio() const { return PairedRatio(product, flushedBefore); }
    double BareRatio() const { return PairedRatio(product, bare); }
};

// One timed run of one of the four (0: SwitchOn, 1: durable, 2: flushed before the rename,
// 3: CopyFileW) on files reset for ON, kept with its kind in result.
void MeasureOne(int which, const ConfigFiles& files, bool checkInstalled, SwitchRuns& result) {
    const double t = Now();
    switch (which) {
    case 0:
        if (!switch_plans::SwitchOn(files).ok())
            Fail("SwitchOn", 0);
        result.product.push_back(Now() - t);
        if (checkInstalled &&
            file_compare::SameBytes(files.msConfig, files.customConfig) != file_replace::Comparison::Same)
            Fail("checking what SwitchOn installed", 0);
        break;
    case 1:
        if (!CopyThree(files, CopyDurably))
            Fail("the durable copy");
        result.durable.push_back(Now() - t);
        break;
    case 2:
        if (!CopyThree(files, CopyFlushedBeforeRename))
            Fail("the copy flushed before its rename");
        result.flushedBefore.push_back(Now() - t);
        break;
    default:
        if (!CopyPlainly(files))
            Fail("CopyFileW");
        result.bare.push_back(Now() - t);
        break;
    }
}

SwitchRuns MeasureSwitch(ULONGLONG size, int rounds, const char* name) {
    const std::wstring root = ScratchRoot();
    const ConfigFiles files = ScratchFiles(root);
    SetUpForOn(files, size);
    SwitchRuns result;
    for (int i = 0; i < rounds; ++i) {
        Progress("\rswitch %s %d/%d", name, i + 1, rounds);
        for (int k = 0; k < 4; ++k) {
            ResetForOn(files, size);
            MeasureOne((i + k) % 4, files, i == 0, result);
        }
    }
    Progress("\n");
    RemoveScratch(root);
    return result;
}

struct PressRuns {
    std::vector<double> ms;
    std::vector<double> peakMb; // read from outside after the end, when the system allows it
    DWORD peakError = 0;
};

PressRuns MeasurePress(const Settings& s, ULONGLONG size, const char* name) {
    const std::wstring product = s.bin + L"\\ZorvBridgeOnOff.exe";
    PressRuns result;
    ResetWorkstationForOn(size, true);
    for (int i = 0; i < s.pressRuns; ++i) {
        Progress("\rpress ON %s %d/%d", name, i + 1, s.pressRuns);
        if (i > 0)
            ResetWorkstationForOn(size, false);
        Launched run = Launch(product);
        HANDLE query =
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, run.pi.dwProcessId);
        HWND hwnd = WaitForIdleWindow(run, kProductWindowClass);
        HWND on = GetDlgItem(hwnd, IDC_FORM1_CMD_YES);
        if (!on || !IsWindowEnabled(on))
            Fail("finding an enabled ON button", 0);
        const double t = Now();
        PostMessageW(on, BM_CLICK, 0, 0);
        if (WaitForSingleObject(run.pi.hProcess, 120000) != WAIT_OBJECT_0) {
            TerminateProcess(run.pi.hProcess, 1);
            Fail("waiting for the program to end after ON", 0);
        }
        result.ms.push_back(Now() - t);

        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof(counters);
        // Wine answers for an ended process with success and all counters zero (it reads
        // them from the Unix process, which is gone): zero counts as no answer.
        if (query && GetProcessMemoryInfo(query, &counters, sizeof(counters)) &&
            counters.PeakWorkingSetSize > 0)
            result.peakMb.push_back(static_cast<double>(counters.PeakWorkingSetSize) / 1048576.0);
        else
            result.peakError = query ? GetLastError() : ERROR_INVALID_HANDLE;
        if (query)
            CloseHandle(query);
        DWORD code = 1;
        GetExitCodeProcess(run.pi.hProcess, &code);
        Close(run);
        const ConfigFiles files = config_paths::InstalledFiles();
        if (code != 0 ||
            file_compare::SameBytes(files.msConfig, files.customConfig) != file_replace::Comparison::Same ||
            GetFileAttributesW(files.customSavedStock.c_str()) == INVALID_FILE_ATTRIBUTES)
            Fail("checking the workstation after ON", code);
    }
    Progress("\n");
    return result;
}

// The console companion, run as a script runs it: no window, output to nothing, timed from
// the start of its process to its end.
double RunConsoleToEnd(const std::wstring& exe, const std::wstring& arguments) {
    std::wstring commandLine = L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE nothing = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = nothing;
    startup.hStdError = nothing;
    PROCESS_INFORMATION pi{};
    const double t = Now();
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &pi))
        Fail("CreateProcessW");
    if (WaitForSingleObject(pi.hProcess, 120000) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 1);
        Fail("waiting for a console program to end", 0);
    }
    const double elapsed = Now() - t;
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(nothing);
    if (code != 0)
        Fail("a console program's exit code", code);
    return elapsed;
}

// "status" against a console program that ends at once.
Paired MeasureConsoleStatus(const Settings& s) {
    const std::wstring console = s.bin + L"\\ZorvBridgeOnOff.com";
    const std::wstring empty = s.bin + L"\\empty_console.exe";
    ResetWorkstationForOn(kSizes[0], true);
    Paired result;
    for (int i = 0; i < s.warmUpPairs + s.startupPairs; ++i) {
        Progress("\rconsole status %d/%d", i + 1, s.warmUpPairs + s.startupPairs);
        const double a = RunConsoleToEnd(console, L"status");
        const double b = RunConsoleToEnd(empty, L"");
        if (i >= s.warmUpPairs)
            result.Add(a, b);
    }
    Progress("\n");
    return result;
}

// "on" against the same start of a console program and the three durable copies on the same
// files, the two in turn, each on files reset outside the timed part.
Paired MeasureConsoleOn(const Settings& s, ULONGLONG size, const char* name) {
    const std::wstring console = s.bin + L"\\ZorvBridgeOnOff.com";
    const std::wstring empty = s.bin + L"\\empty_console.exe";
    const ConfigFiles files = config_paths::InstalledFiles();
    ResetWorkstationForOn(size, true);
    Paired result;
    for (int i = 0; i < s.pressRuns; ++i) {
        Progress("\rconsole on %s %d/%d", name, i + 1, s.pressRuns);
        double a = 0;
        double b = 0;
        for (int k = 0; k < 2; ++k) {
            ResetWorkstationForOn(size, false);
            if ((i + k) % 2 == 0) {
                a = RunConsoleToEnd(console, L"on");
                if (file_compare::SameBytes(files.msConfig, files.customConfig) !=
                    file_replace::Comparison::Same)
                    Fail("checking what the console's ON installed", 0);
            } else {
                const double t = Now();
                RunConsoleToEnd(empty, L"");
                if (!CopyThree(files, CopyDurably))
                    Fail("the durable copy");
                b = Now() - t;
            }
        }
        result.Add(a, b);
    }
    Progress("\n");
    return result;
}

// The peak of one ON switch in a process of its own: the working set just before the
// switch and the peak after it.
struct Peak {
    double before = 0, peak = 0;
};

int RunPeakChild(const std::wstring& root) {
    const ConfigFiles files = ScratchFiles(root);
    PROCESS_MEMORY_COUNTERS before{};
    PROCESS_MEMORY_COUNTERS after{};
    before.cb = after.cb = sizeof(PROCESS_MEMORY_COUNTERS);
    GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof(before));
    const bool ok = switch_plans::SwitchOn(files).ok();
    GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof(after));
    char text[128];
    snprintf(text, sizeof text, "%d %llu %llu\n", ok ? 1 : 0,
             static_cast<unsigned long long>(before.WorkingSetSize),
             static_cast<unsigned long long>(after.PeakWorkingSetSize));
    WriteText(root + L"\\peak.txt", text);
    return ok ? 0 : 1;
}

std::vector<Peak> MeasurePeakInProcess(ULONGLONG size, int runs, const char* name) {
    const std::wstring root = ScratchRoot();
    const ConfigFiles files = ScratchFiles(root);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    SetUpForOn(files, size);
    std::vector<Peak> peaks;
    for (int i = 0; i < runs; ++i) {
        Progress("\rpeak of SwitchOn %s %d/%d", name, i + 1, runs);
        ResetForOn(files, size);
        Launched run = Launch(self, L"peak \"" + root + L"\"");
        WaitForSingleObject(run.pi.hProcess, INFINITE);
        Close(run);
        std::ifstream in{std::filesystem::path(root + L"\\peak.txt")};
        int ok = 0;
        unsigned long long before = 0;
        unsigned long long peak = 0;
        if (!(in >> ok >> before >> peak) || !ok)
            Fail("the peak child", 0);
        peaks.push_back({static_cast<double>(before) / 1048576.0, static_cast<double>(peak) / 1048576.0});
    }
    Progress("\n");
    RemoveScratch(root);
    return peaks;
}

// ---- calls ----------------------------------------------------------------------------------------

// The calls of one whole press at 10 KB (the switch lock, the link checks, the record, the plan,
// the event), ON and then OFF, on scratch files with a settings file of their own, beside the
// durable yardstick's for the same copies: three for ON, one for OFF.
int PrintCallCounts() {
    const std::wstring root = ScratchRoot();
    const ConfigFiles files = ScratchFiles(root);
    Module1::SettingsFilePath = root + L"\\ZorvBridge.ini";
    WriteText(Module1::SettingsFilePath, "[Configuration Status]\r\nStatus=OFF\r\n");
    SetUpForOn(files, kSizes[0]);
    auto press = [&](const wchar_t* setting, switch_plans::Plan plan) {
        const CallCounts counting;
        if (!switch_press::Switched(
                switch_press::RecordAndSwitch(setting, plan, files, switch_press::FrontEnd::Console).outcome))
            Fail("a counted press", 0);
        return counting.Calls();
    };
    auto durable = [&](bool on) {
        const CallCounts counting;
        if (!(on ? CopyThree(files, CopyDurably) : CopyDurably(files.savedStock, files.msConfig)))
            Fail("a counted durable copy");
        return counting.Calls();
    };
    const auto on = press(Module1::kStatusOn, switch_plans::SwitchOn);
    const auto off = press(Module1::kStatusOff, switch_plans::SwitchOff);
    ResetForOn(files, kSizes[0]);
    const auto durableOn = durable(true);
    const auto durableOff = durable(false);
    RemoveScratch(root);

    printf("Calls of one press at 10 KB, by function (the program's own calls; a system function's "
           "inner calls\nare not seen), and the time spent in them in one ON (one run: a guide, not a "
           "figure). Durable:\nCopyFileW, open, FlushFileBuffers, MoveFileExW, FlushFileBuffers per copy.\n");
    printf("  %-28s %6s %8s %6s %8s %9s %9s\n", "function", "ON", "durable", "OFF", "durable", "ON ms",
           "durable");
    long sums[4] = {};
    double ms[2] = {};
    for (size_t i = 0; i < on.size(); ++i) {
        const long row[4] = {on[i].calls, durableOn[i].calls, off[i].calls, durableOff[i].calls};
        for (int k = 0; k < 4; ++k)
            sums[k] += row[k];
        ms[0] += on[i].ms;
        ms[1] += durableOn[i].ms;
        if (row[0] || row[1] || row[2] || row[3])
            printf("  %-28s %6ld %8ld %6ld %8ld %9.3f %9.3f\n", on[i].function, row[0], row[1], row[2],
                   row[3], on[i].ms, durableOn[i].ms);
    }
    printf("  %-28s %6ld %8ld %6ld %8ld %9.3f %9.3f\n", "(all)", sums[0], sums[1], sums[2], sums[3], ms[0],
           ms[1]);
    return 0;
}

// ---- the table -------------------------------------------------------------------------------------

const char* Verdict(bool met) {
    return met ? "met" : "MISSED";
}

// The ON switch's rows: against the durable copies made one after another, as the switch makes
// its own, against the same flushed before their renames only, and against bare CopyFileW.
void PrintSwitchRows(const SwitchRuns (&switches)[3]) {
    const double durableGoal[3] = {1.15, 1.15, 1.00};
    const double bareGoal[3] = {1.5, 0, 1.15};
    for (int i = 0; i < 3; ++i) {
        const SwitchRuns& runs = switches[i];
        char figure[64];
        char goal[16] = "-";
        snprintf(figure, sizeof figure, "Switch ON, %s, vs 3 durable copies", kSizeNames[i]);
        snprintf(goal, sizeof goal, "<= %.2f", durableGoal[i]);
        printf("%-40s %5zu %11.2f ms %11.2f ms %7.2f %9s %s\n", figure, runs.product.size(),
               Median(runs.product), Median(runs.durable), runs.DurableRatio(), goal,
               Verdict(runs.DurableRatio() <= durableGoal[i]));
        snprintf(figure, sizeof figure, "Switch ON, %s, vs 3 flushed once", kSizeNames[i]);
        printf("%-40s %5zu %11.2f ms %11.2f ms %7.2f %9s\n", figure, runs.product.size(),
               Median(runs.product), Median(runs.flushedBefore), runs.FlushedBeforeRatio(), "-");
        snprintf(figure, sizeof figure, "Switch ON, %s, vs 3 bare CopyFileW", kSizeNames[i]);
        if (bareGoal[i] > 0)
            snprintf(goal, sizeof goal, "<= %.2f", bareGoal[i]);
        else
            snprintf(goal, sizeof goal, "-");
        printf("%-40s %5zu %11.2f ms %11.2f ms %7.2f %9s %s\n", figure, runs.product.size(),
               Median(runs.product), Median(runs.bare), runs.BareRatio(), goal,
               bareGoal[i] > 0 ? Verdict(runs.BareRatio() <= bareGoal[i]) : "");
    }
}

int RunTable(const Settings& s) {
    const StartUpRuns startUp = MeasureStartUp(s);
    SwitchRuns switches[3];
    for (int i = 0; i < 3; ++i)
        switches[i] = MeasureSwitch(kSizes[i], s.switchPairs[i], kSizeNames[i]);
    PressRuns presses[3];
    for (int i = 0; i < 3; ++i)
        presses[i] = MeasurePress(s, kSizes[i], kSizeNames[i]);
    const Paired consoleStatus = MeasureConsoleStatus(s);
    Paired consoleOn[3];
    for (int i = 0; i < 3; ++i)
        consoleOn[i] = MeasureConsoleOn(s, kSizes[i], kSizeNames[i]);
    bool outsideWorks = true;
    for (const PressRuns& p : presses)
        outsideWorks = outsideWorks && p.peakMb.size() == p.ms.size();
    std::vector<Peak> inProcess[3];
    if (!outsideWorks)
        for (int i = 0; i < 3; ++i)
            inProcess[i] = MeasurePeakInProcess(kSizes[i], s.pressRuns, kSizeNames[i]);
    // The workstation is left as it was before the press runs.
    ResetWorkstationForOn(kSizes[0], true);

    WIN32_FILE_ATTRIBUTE_DATA exe{};
    GetFileAttributesExW((s.bin + L"\\ZorvBridgeOnOff.exe").c_str(), GetFileExInfoStandard, &exe);
    const ULONGLONG exeBytes = (static_cast<ULONGLONG>(exe.nFileSizeHigh) << 32) | exe.nFileSizeLow;

    printf("%-40s %5s %14s %14s %7s %9s %s\n", "figure", "runs", "ZorvBridgeOnOff", "baseline", "ratio",
           "goal", "");
    printf("%-40s %5zu %11.1f ms %11.1f ms %7.2f %9s %s\n", "Start-up to idle, visible window",
           startUp.empty.product.size(), Median(startUp.empty.product), Median(startUp.empty.baseline),
           startUp.empty.Ratio(), "<= 1.35", Verdict(startUp.empty.Ratio() <= 1.35));
    printf("%-40s %5zu %11.1f ms %11.1f ms %7.2f %9s %s\n", "Start-up, vs themed window, 3 buttons",
           startUp.themed.product.size(), Median(startUp.themed.product), Median(startUp.themed.baseline),
           startUp.themed.Ratio(), "<= 1.15", Verdict(startUp.themed.Ratio() <= 1.15));
    PrintSwitchRows(switches);
    for (int i = 0; i < 3; ++i) {
        char figure[64];
        snprintf(figure, sizeof figure, "Real exe, ON press to process end, %s", kSizeNames[i]);
        printf("%-40s %5zu %11.1f ms %14s %7s %9s\n", figure, presses[i].ms.size(), Median(presses[i].ms),
               "-", "-", "-");
    }
    printf("%-40s %5zu %11.1f ms %11.1f ms %7.2f %9s %s\n", ".com status, vs an empty console program",
           consoleStatus.product.size(), Median(consoleStatus.product), Median(consoleStatus.baseline),
           consoleStatus.Ratio(), "<= 1.20", Verdict(consoleStatus.Ratio() <= 1.2));
    for (int i = 0; i < 3; ++i) {
        char figure[64];
        snprintf(figure, sizeof figure, ".com on, %s, vs start + 3 durable", kSizeNames[i]);
        printf("%-40s %5zu %11.1f ms %11.1f ms %7.2f %9s %s\n", figure, consoleOn[i].product.size(),
               Median(consoleOn[i].product), Median(consoleOn[i].baseline), consoleOn[i].Ratio(), "<= 1.20",
               Verdict(consoleOn[i].Ratio() <= 1.2));
    }
    double peaks[3];
    for (int i = 0; i < 3; ++i) {
        char figure[64];
        if (outsideWorks) {
            peaks[i] = Median(presses[i].peakMb);
            snprintf(figure, sizeof figure, "Peak working set, real exe, %s", kSizeNames[i]);
            printf("%-40s %5zu %11.2f MB\n", figure, presses[i].peakMb.size(), peaks[i]);
        } else {
            std::vector<double> peak;
            std::vector<double> grew;
            for (const Peak& p : inProcess[i]) {
                peak.push_back(p.peak);
                grew.push_back(p.peak - p.before);
            }
            peaks[i] = Median(peak);
            snprintf(figure, sizeof figure, "Peak working set, SwitchOn, %s", kSizeNames[i]);
            printf("%-40s %5zu %11.2f MB   (%.2f MB above the working set before it", figure, peak.size(),
                   peaks[i], Median(grew));
            if (!presses[i].peakMb.empty())
                printf("; real exe %.2f MB in the %zu of %zu runs read in time", Median(presses[i].peakMb),
                       presses[i].peakMb.size(), presses[i].ms.size());
            printf(")\n");
        }
    }
    const double spread = *std::max_element(peaks, peaks + 3) - *std::min_element(peaks, peaks + 3);
    printf("%-40s %5s %11.2f MB %14s %7s %9s %s\n", "Peak working set, 10 KB to 100 MB spread", "", spread,
           "", "", "<= 1 MB", Verdict(spread <= 1.0));
    printf("%-40s %5s %8llu bytes (%.1f KiB) %11s %9s %s\n", "Size of ZorvBridgeOnOff.exe (stripped)", "",
           static_cast<unsigned long long>(exeBytes), static_cast<double>(exeBytes) / 1024.0, "",
           "<= 512 KiB", Verdict(exeBytes <= 512ull * 1024));
    printf(
        "\nms figures are medians; a ratio is the median of the per-pair ratios of interleaved runs "
        "(program, baseline, ...).\nStart-up: %d unmeasured warm-up rounds first; each round starts the "
        "program, the empty window and\nthe themed one (the program's manifest, three push buttons). Switch: "
        "SwitchOn in this process; the files\nare rewritten before every run, outside the timed part; each "
        "round runs SwitchOn and the three yardsticks,\nstarting with another of the four each time. A "
        "durable "
        "copy is CopyFileW to a temporary file of a fixed\nname beside the destination, FlushFileBuffers, "
        "MoveFileExW(REPLACE_EXISTING | WRITE_THROUGH), and\nFlushFileBuffers again through the same handle: "
        "a rename is on disk only once its file is flushed\nafter it (WRITE_THROUGH is documented for a move "
        "made as a copy and a delete, and Wine ignores it).\n\"Flushed once\" leaves out that second "
        "flush. The three copies are made one after another,\nas SwitchOn makes its own. Wine's "
        "FlushFileBuffers is a real fsync. The machine is shared: other\nbuilds and tests running meanwhile "
        "widen the spread.\n",
        s.warmUpPairs);
    if (!outsideWorks)
        printf("Peak working set: under Wine, GetProcessMemoryInfo on the real exe's handle after it ended "
               "mostly "
               "reads all zeros\n(Wine reads it from the Unix process, often gone by then), so the figure is "
               "the "
               "peak of a fresh harness\nprocess making one SwitchOn on the same files.\n");
    else
        printf("Peak working set: GetProcessMemoryInfo on the real exe's process handle, read after it "
               "ended.\n");
    return 0;
}

// ---- diagnostics: where the time goes ------------------------------------------------------

// The engine's chunk for streaming a file (common/file_replace/file_io.cpp).
constexpr DWORD kEngineChunkBytes = 64 << 10;

// A new file beside the destination, under a name the engine gives its temporary files, and
// open for writing.
HANDLE CreateTemp(const std::wstring& folder, std::wstring& path) {
    using file_replace::TemporaryNames;
    HANDLE file = INVALID_HANDLE_VALUE;
    const DWORD error = TemporaryNames::MakeNumbered(
        folder, TemporaryNames::Numbered::Temporary,
        [&](const std::wstring& candidate) {
            file = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
            return file != INVALID_HANDLE_VALUE;
        },
        path);
    if (error)
        Fail("creating a temporary file", error);
    return file;
}

// The steps of one whole-file copy as the program makes them, each timed on its own: a
// temporary file made and filled beside the destination, flushed, then put in place, over an
// existing destination by ReplaceFileW with a backup name (itself a new empty file), whose old
// file is deleted after.
struct CopySteps {
    double tempName = 0, open = 0, stream = 0, flush = 0, replace = 0, dropBackup = 0;
};

void TimedCopy(const std::wstring& source, const std::wstring& destination, CopySteps& steps) {
    const std::wstring folder = destination.substr(0, destination.find_last_of(L'\\'));
    const DWORD attributes = GetFileAttributesW(destination.c_str());
    const bool replacing = attributes != INVALID_FILE_ATTRIBUTES;
    std::wstring temp;
    std::wstring backup;
    double t = Now();
    HANDLE out = CreateTemp(folder, temp);
    steps.tempName += Now() - t;
    t = Now();
    HANDLE in = CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        Fail("opening for the timed copy");
    steps.open += Now() - t;
    t = Now();
    LARGE_INTEGER size{};
    GetFileSizeEx(in, &size);
    const DWORD chunk = static_cast<DWORD>(std::clamp<LONGLONG>(size.QuadPart, 1, kEngineChunkBytes));
    std::unique_ptr<char[]> buffer(new char[chunk]);
    for (;;) {
        DWORD got = 0;
        DWORD written = 0;
        if (!ReadFile(in, buffer.get(), chunk, &got, nullptr))
            Fail("ReadFile");
        if (got == 0)
            break;
        if (!WriteFile(out, buffer.get(), got, &written, nullptr) || written != got)
            Fail("WriteFile");
    }
    steps.stream += Now() - t;
    t = Now();
    FlushFileBuffers(out);
    steps.flush += Now() - t;
    CloseHandle(out);
    CloseHandle(in);
    if (!replacing) {
        t = Now();
        if (!MoveFileExW(temp.c_str(), destination.c_str(), MOVEFILE_WRITE_THROUGH))
            Fail("MoveFileExW");
        steps.replace += Now() - t;
        return;
    }
    t = Now();
    CloseHandle(CreateTemp(folder, backup));
    steps.tempName += Now() - t;
    t = Now();
    if (!ReplaceFileW(destination.c_str(), temp.c_str(), backup.c_str(), 0, nullptr, nullptr))
        Fail("ReplaceFileW");
    if (GetFileAttributesW(destination.c_str()) != attributes)
        SetFileAttributesW(destination.c_str(), attributes);
    steps.replace += Now() - t;
    t = Now();
    DeleteFileW(backup.c_str());
    steps.dropBackup += Now() - t;
}

// The durable yardstick's steps, timed the same way.
struct DurableSteps {
    double copy = 0, flush = 0, move = 0;
};

void TimedDurableCopy(const std::wstring& source, const std::wstring& destination, DurableSteps& steps) {
    const std::wstring temp = DurableTempFor(destination);
    double t = Now();
    if (!CopyFileW(source.c_str(), temp.c_str(), FALSE))
        Fail("CopyFileW");
    steps.copy += Now() - t;
    t = Now();
    HANDLE file = CreateFileW(temp.c_str(), DELETE | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        Fail("opening the durable copy");
    FlushFileBuffers(file);
    steps.flush += Now() - t;
    t = Now();
    if (!MoveFileExW(temp.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        Fail("MoveFileExW");
    FlushFileBuffers(file);
    CloseHandle(file);
    steps.move += Now() - t;
}

int RunSwitchPhases() {
    const std::wstring root = ScratchRoot();
    const ConfigFiles files = ScratchFiles(root);
    constexpr int kRuns = 15;
    printf(
        "Where an ON switch spends its time (medians of %d rounds; each step summed over the three "
        "copies).\n"
        "The program's steps: compare = the two opens and the comparison before the copies; names = making\n"
        "the temporary files (kept open) and the backup name; open = the sources; replace = MoveFileExW, or\n"
        "ReplaceFileW and the attributes set again where they differ; drop = deleting the backup.\n"
        "The durable copy's: CopyFileW, open and flush, MoveFileExW and the flush after it.\n",
        kRuns);
    printf("%-7s %7s %7s %7s %7s %7s %7s %7s %7s | %7s %7s %7s %7s | %8s %8s %8s\n", "size", "compare",
           "names", "open", "stream", "flush", "replace", "drop", "sum", "copy", "flush", "move", "sum",
           "SwitchOn", "durable", "bare");
    for (int i = 0; i < 3; ++i) {
        SetUpForOn(files, kSizes[i]);
        std::vector<double> same;
        std::vector<double> tempName;
        std::vector<double> open;
        std::vector<double> stream;
        std::vector<double> flush;
        std::vector<double> replace;
        std::vector<double> drop;
        std::vector<double> sum;
        std::vector<double> dCopy;
        std::vector<double> dFlush;
        std::vector<double> dMove;
        std::vector<double> dSum;
        std::vector<double> whole;
        std::vector<double> durable;
        std::vector<double> plain;
        for (int r = 0; r < kRuns; ++r) {
            Progress("\rswitch phases %s %d/%d", kSizeNames[i], r + 1, kRuns);
            ResetForOn(files, kSizes[i]);
            double t = Now();
            file_compare::SameBytes(files.msConfig, files.customConfig);
            same.push_back(Now() - t);
            CopySteps steps;
            TimedCopy(files.msConfig, files.savedStock, steps);
            TimedCopy(files.savedStock, files.customSavedStock, steps);
            TimedCopy(files.customConfig, files.msConfig, steps);
            tempName.push_back(steps.tempName);
            open.push_back(steps.open);
            stream.push_back(steps.stream);
            flush.push_back(steps.flush);
            replace.push_back(steps.replace);
            drop.push_back(steps.dropBackup);
            sum.push_back(same.back() + steps.tempName + steps.open + steps.stream + steps.flush +
                          steps.replace + steps.dropBackup);

            ResetForOn(files, kSizes[i]);
            DurableSteps d;
            TimedDurableCopy(files.msConfig, files.savedStock, d);
            TimedDurableCopy(files.savedStock, files.customSavedStock, d);
            TimedDurableCopy(files.customConfig, files.msConfig, d);
            dCopy.push_back(d.copy);
            dFlush.push_back(d.flush);
            dMove.push_back(d.move);
            dSum.push_back(d.copy + d.flush + d.move);

            ResetForOn(files, kSizes[i]);
            t = Now();
            switch_plans::SwitchOn(files);
            whole.push_back(Now() - t);
            ResetForOn(files, kSizes[i]);
            t = Now();
            CopyThree(files, CopyDurably);
            durable.push_back(Now() - t);
            ResetForOn(files, kSizes[i]);
            t = Now();
            CopyPlainly(files);
            plain.push_back(Now() - t);
        }
        Progress("\n");
        printf("%-7s %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f | %7.2f %7.2f %7.2f %7.2f | %8.2f %8.2f "
               "%8.2f ms\n",
               kSizeNames[i], Median(same), Median(tempName), Median(open), Median(stream), Median(flush),
               Median(replace), Median(drop), Median(sum), Median(dCopy), Median(dFlush), Median(dMove),
               Median(dSum), Median(whole), Median(durable), Median(plain));
    }
    RemoveScratch(root);
    return 0;
}

// Launch to end of a program that ends at once.
double RunToEnd(const std::wstring& exe, const std::wstring& arguments = L"") {
    Launched run = Launch(exe, arguments);
    WaitForSingleObject(run.pi.hProcess, INFINITE);
    const double elapsed = Now() - run.started;
    Close(run);
    return elapsed;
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

int RunStartupPhases(const std::wstring& bin) {
    constexpr int kRuns = 15;
    ResetWorkstationForOn(kSizes[0], true);
    const std::wstring phases = bin + L"\\startup_phases.exe";
    std::vector<double> bare;
    std::vector<double> resources;
    std::vector<double> linked;
    for (int i = 0; i < kRuns; ++i) {
        Progress("\rprocess start and end %d/%d", i + 1, kRuns);
        bare.push_back(RunToEnd(bin + L"\\entry_only.exe"));
        resources.push_back(RunToEnd(bin + L"\\entry_only_resources.exe"));
        linked.push_back(RunToEnd(phases, L"--exit-at-entry"));
    }
    Progress("\n");
    printf("Launch to end of a program that ends in wWinMain (medians of %d interleaved runs):\n", kRuns);
    printf("  %-62s %8.1f ms\n", "bare (kernel32, user32, msvcrt)", Median(bare));
    printf("  %-62s %8.1f ms\n", "with the program's resources (manifest: common controls 6)",
           Median(resources));
    printf("  %-62s %8.1f ms\n", "with the resources and the program's DLLs (comctl32, version, ...)",
           Median(linked));

    // Each of the program's DLLs loaded alone in a fresh process, then all in import order.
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
        double sum = 0;
        for (double ms : TimeLoads(bin, loads, all))
            sum += ms;
        allInOrder.push_back(sum);
    }
    Progress("\n");
    DeleteFileW(loads.c_str());
    printf("LoadLibraryW of each of the program's DLLs, alone in a fresh process (medians of %d runs):\n",
           kRuns);
    for (size_t d = 0; d < dlls.size(); ++d)
        printf("  %-62ls %8.1f ms\n", dlls[d].c_str(), Median(alone[d]));
    printf("  %-62s %8.1f ms\n", "all of them, one after another", Median(allInOrder));

    const std::wstring result = ScratchRoot() + L"-phases.txt";
    std::vector<std::string> names;
    std::vector<std::vector<double>> values;
    std::vector<double> total;
    for (int i = 0; i < kRuns; ++i) {
        Progress("\rstart-up steps %d/%d", i + 1, kRuns);
        DeleteFileW(result.c_str());
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        Launched run = Launch(phases, std::to_wstring(now.QuadPart) + L" \"" + result + L"\"");
        HWND hwnd = WaitForIdleWindow(run, kProductWindowClass);
        const double elapsed = Now() - run.started;
        CloseAndWait(run, hwnd);
        total.push_back(elapsed);
        std::ifstream in{std::filesystem::path(result)};
        if (!in)
            Fail("reading the start-up steps", 0);
        std::string name;
        double ms = 0;
        for (size_t k = 0; in >> name >> ms; ++k) {
            if (k == names.size()) {
                names.push_back(name);
                values.emplace_back();
            }
            values[k].push_back(ms);
        }
    }
    Progress("\n");
    DeleteFileW(result.c_str());
    printf("The program's start-up, step by step (medians of %d runs, ms since the step before):\n", kRuns);
    double sum = 0;
    for (size_t k = 0; k < names.size(); ++k) {
        printf("  %-62s %8.1f ms\n", names[k].c_str(), Median(values[k]));
        sum += Median(values[k]);
    }
    printf("  %-62s %8.1f ms\n", "(sum of the steps)", sum);
    printf("  %-62s %8.1f ms\n", "launch to idle, visible window, as in the table", Median(total));
    return 0;
}

// One program started again and again, with no other in between.
int RunStartupEach(const std::wstring& exe, const std::wstring& kind) {
    constexpr int kRuns = 15;
    ResetWorkstationForOn(kSizes[0], true);
    const wchar_t* cls = kind == L"empty"    ? kEmptyWindowClass
                         : kind == L"themed" ? kThemedWindowClass
                                             : kProductWindowClass;
    std::vector<double> ms;
    ms.reserve(kRuns);
    for (int i = 0; i < kRuns; ++i)
        ms.push_back(StartOnce(exe, cls));
    for (double v : ms)
        printf("%.0f ", v);
    printf("| median %.1f ms\n", Median(ms));
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    // It rewrites MicroStation's msconfig.cfg and the settings file at C:\ with test data.
    throwaway_machine::RequireThrowawayMachine();
    // Plain \n on the pipe to the script.
    _setmode(_fileno(stdout), _O_BINARY);
    setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"peak" && argc > 2)
        return RunPeakChild(argv[2]);
    if (mode == L"switch-phases")
        return RunSwitchPhases();
    if (mode == L"calls")
        return PrintCallCounts();
    if (mode == L"startup-each" && argc > 3)
        return RunStartupEach(argv[2], argv[3]);
    if (mode == L"startup" && argc > 2) {
        Settings s;
        s.bin = argv[2];
        const StartUpRuns startUp = MeasureStartUp(s);
        printf("%8s %8s %8s\n", "program", "empty", "themed");
        for (size_t i = 0; i < startUp.empty.product.size(); ++i)
            printf("%8.1f %8.1f %8.1f\n", startUp.empty.product[i], startUp.empty.baseline[i],
                   startUp.themed.baseline[i]);
        printf("medians %.1f ms, %.1f ms, %.1f ms; ratios %.2f (empty), %.2f (themed)\n",
               Median(startUp.empty.product), Median(startUp.empty.baseline), Median(startUp.themed.baseline),
               startUp.empty.Ratio(), startUp.themed.Ratio());
        return 0;
    }
    if (mode == L"switch") {
        const int rounds = argc > 2 ? _wtoi(argv[2]) : 15;
        SwitchRuns switches[3];
        for (int i = 0; i < 3; ++i)
            switches[i] = MeasureSwitch(kSizes[i], rounds, kSizeNames[i]);
        PrintSwitchRows(switches);
        return 0;
    }
    if (mode == L"startup-phases" && argc > 2)
        return RunStartupPhases(argv[2]);
    if (mode == L"table" && argc > 2) {
        Settings s;
        s.bin = argv[2];
        if (argc > 3 && std::wstring(argv[3]) == L"--quick") {
            s.startupPairs = 3;
            s.switchPairs[0] = s.switchPairs[1] = s.switchPairs[2] = 3;
            s.pressRuns = 3;
        }
        return RunTable(s);
    }
    fprintf(stderr, "usage: zorv_bench table <bin folder> [--quick] | peak <folder> | switch-phases |\n"
                    "       startup-phases <bin folder> | startup <bin folder> | startup-each <exe> "
                    "product|empty|themed |\n"
                    "       switch [rounds] | calls\n");
    return 2;
}
