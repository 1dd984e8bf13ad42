#include "switch_phases.h"

#include "bench_settings.h"
#include "common/file_replace.h"
#include "scratch_files.h"
#include "timing.h"
#include "window/file_compare.h"
#include "window/switch_plans.h"
#include "yardstick_copies.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace bench {

namespace {

constexpr int kRuns = 15;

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
    double Sum() const { return tempName + open + stream + flush + replace + dropBackup; }
};

HANDLE OpenSource(const std::wstring& source, CopySteps& steps) {
    const double t = Now();
    HANDLE in = CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        Fail("opening for the timed copy");
    steps.open += Now() - t;
    return in;
}

// Source to temporary file in the engine's chunks, then the flush.
void StreamAndFlush(HANDLE in, HANDLE out, CopySteps& steps) {
    double t = Now();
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
}

// Over an existing destination: ReplaceFileW with a backup name, the attributes set again where
// they differ, the backup deleted.
void ReplaceExisting(const std::wstring& folder, const std::wstring& temp, const std::wstring& destination,
                     DWORD attributes, CopySteps& steps) {
    std::wstring backup;
    double t = Now();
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

void TimedCopy(const std::wstring& source, const std::wstring& destination, CopySteps& steps) {
    const std::wstring folder = destination.substr(0, destination.find_last_of(L'\\'));
    const DWORD attributes = GetFileAttributesW(destination.c_str());
    std::wstring temp;
    const double t = Now();
    HANDLE out = CreateTemp(folder, temp);
    steps.tempName += Now() - t;
    HANDLE in = OpenSource(source, steps);
    StreamAndFlush(in, out, steps);
    CloseHandle(out);
    CloseHandle(in);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        ReplaceExisting(folder, temp, destination, attributes, steps);
        return;
    }
    const double moved = Now();
    if (!MoveFileExW(temp.c_str(), destination.c_str(), MOVEFILE_WRITE_THROUGH))
        Fail("MoveFileExW");
    steps.replace += Now() - moved;
}

// The durable yardstick's steps, timed the same way.
struct DurableSteps {
    double copy = 0, flush = 0, move = 0;
    double Sum() const { return copy + flush + move; }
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

// One column of the table a round at a time; printed as its median.
enum Column {
    Compare,
    Names,
    Open,
    Stream,
    Flush,
    Replace,
    Drop,
    Sum,
    DCopy,
    DFlush,
    DMove,
    DSum,
    Whole,
    Durable,
    Plain,
    kColumns
};
using Columns = std::vector<double>[kColumns];

template <typename Run> double Timed(Run run) {
    const double t = Now();
    run();
    return Now() - t;
}

void ProgramSteps(const ConfigFiles& files, Columns& c) {
    const double same =
        Timed([&] { static_cast<void>(file_compare::SameBytes(files.msConfig, files.customConfig)); });
    CopySteps steps;
    TimedCopy(files.msConfig, files.savedStock, steps);
    TimedCopy(files.savedStock, files.customSavedStock, steps);
    TimedCopy(files.customConfig, files.msConfig, steps);
    const double values[] = {same,        steps.tempName, steps.open,       steps.stream,
                             steps.flush, steps.replace,  steps.dropBackup, same + steps.Sum()};
    for (int k = Compare; k <= Sum; ++k)
        c[k].push_back(values[k - Compare]);
}

void DurableCopySteps(const ConfigFiles& files, Columns& c) {
    DurableSteps d;
    TimedDurableCopy(files.msConfig, files.savedStock, d);
    TimedDurableCopy(files.savedStock, files.customSavedStock, d);
    TimedDurableCopy(files.customConfig, files.msConfig, d);
    c[DCopy].push_back(d.copy);
    c[DFlush].push_back(d.flush);
    c[DMove].push_back(d.move);
    c[DSum].push_back(d.Sum());
}

void OneRound(const ConfigFiles& files, ULONGLONG size, Columns& c) {
    ResetForOn(files, size);
    ProgramSteps(files, c);
    ResetForOn(files, size);
    DurableCopySteps(files, c);
    ResetForOn(files, size);
    c[Whole].push_back(Timed([&] { static_cast<void>(switch_plans::SwitchOn(files)); }));
    ResetForOn(files, size);
    c[Durable].push_back(Timed([&] { static_cast<void>(CopyThree(files, CopyDurably)); }));
    ResetForOn(files, size);
    c[Plain].push_back(Timed([&] { static_cast<void>(CopyThree(files, CopyBare)); }));
}

void PrintHeading() {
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
}

void PrintRow(const char* size, const Columns& c) {
    printf("%-7s", size);
    for (int k = Compare; k < kColumns; ++k)
        printf(k == DCopy || k == Whole ? " | %*.2f" : " %*.2f", k >= Whole ? 8 : 7, Median(c[k]));
    printf(" ms\n");
}

} // namespace

int RunSwitchPhases() {
    const std::wstring root = ScratchRoot();
    const ConfigFiles files = ScratchFiles(root);
    PrintHeading();
    for (int i = 0; i < kSizeCount; ++i) {
        SetUpForOn(files, kSizes[i]);
        Columns columns;
        for (int r = 0; r < kRuns; ++r) {
            Progress("\rswitch phases %s %d/%d", kSizeNames[i], r + 1, kRuns);
            OneRound(files, kSizes[i], columns);
        }
        Progress("\n");
        PrintRow(kSizeNames[i], columns);
    }
    RemoveScratch(root);
    return 0;
}

} // namespace bench
