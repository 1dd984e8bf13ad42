#include "window/switch_plans.h"
#include "window/file_compare.h"
#include "window/switch_press.h"

#include "common/scoped_win.h"
#include "support/brief_file_hold.h"

#include "config_workstation.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

using namespace switch_plans;
using config_paths::ConfigFiles;
using file_compare::SameBytes;
using file_compare::UnreadFile;
using named_copy::CopyFailure;
using named_copy::CopyNamingFiles;
using named_copy::DescribeCopyFailure;
using namespace config_workstation;

namespace {

constexpr char kOlder[] = "# an older saved stock file\n";

struct PlanCase {
    const char* name;
    std::function<void(Workstation&)> arrange;
    bool switchOn;
    const wchar_t* failingSource; // which file a failure names, by role; nullptr: no failure
    // Expected contents afterwards: msconfig, saved stock, customization's saved stock.
    const char* msConfig;
    const char* savedStock;
    const char* customSavedStock;
};

const wchar_t* Role(const ConfigFiles& files, const std::wstring& path) {
    if (path == files.msConfig)
        return L"msconfig";
    if (path == files.savedStock)
        return L"saved";
    if (path == files.customSavedStock)
        return L"custom saved";
    if (path == files.customConfig)
        return L"custom";
    return L"?";
}

void PrintTo(const PlanCase& c, std::ostream* out) {
    *out << c.name;
}

class PlanTest : public ::testing::TestWithParam<PlanCase> {};

void MakeReadOnly(const std::wstring& path) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
}

} // namespace

TEST_P(PlanTest, CopiesInOrderAndStopsWholeAtTheFirstFailure) {
    const PlanCase& c = GetParam();
    Workstation w;
    if (c.arrange)
        c.arrange(w);
    const std::set<std::wstring> namesBefore = w.Names();
    const std::string customBefore = w.Content(w.files.customConfig);

    const PlanResult result = c.switchOn ? SwitchOn(w.files) : SwitchOff(w.files);
    const std::optional<CopyFailure>& failure = result.failure;
    EXPECT_EQ(result.end, c.failingSource ? Outcome::CopyFailed : Outcome::Switched);

    if (c.failingSource) {
        ASSERT_TRUE(failure.has_value());
        EXPECT_STREQ(Role(w.files, failure->source), c.failingSource);
        EXPECT_NE(failure->error, 0u);
    } else {
        EXPECT_FALSE(failure.has_value()) << DescribeCopyFailure(*failure).c_str();
    }
    EXPECT_EQ(w.Content(w.files.msConfig), c.msConfig);
    EXPECT_EQ(w.Content(w.files.savedStock), c.savedStock);
    EXPECT_EQ(w.Content(w.files.customSavedStock), c.customSavedStock);
    EXPECT_EQ(w.Content(w.files.customConfig), customBefore) << "a source is never changed";

    // No temporary file left behind, and nothing but the plan's own files added.
    std::set<std::wstring> allowed = namesBefore;
    allowed.insert({L"msconfig.cfg", L"amsconfig.cfg"});
    for (const std::wstring& name : w.Names())
        EXPECT_TRUE(allowed.count(name)) << "left behind: " << name;
}

INSTANTIATE_TEST_SUITE_P(
    Plans, PlanTest,
    ::testing::Values(PlanCase{"OnWithEverythingInPlace", nullptr, true, nullptr, kCustom, kStock, kStock},
                      PlanCase{"OnReplacesAnOlderSavedStockFile",
                               [](Workstation& w) { WriteBytes(w.files.savedStock, kOlder); }, true, nullptr,
                               kCustom, kStock, kStock},
                      PlanCase{"OnWithoutMsConfigFailsAtTheFirstCopy",
                               [](Workstation& w) { DeleteFileW(w.files.msConfig.c_str()); }, true,
                               L"msconfig", kAbsent, kAbsent, kAbsent},
                      PlanCase{"OnWithoutTheCustomizationFolderCopiesNothing",
                               [](Workstation& w) {
                                   DeleteFileW(w.files.customConfig.c_str());
                                   RemoveDirectoryW(w.custom().c_str());
                               },
                               true, L"custom", kStock, kAbsent, kAbsent},
                      // Every copy is made ready before any is made: one that cannot be stops all.
                      PlanCase{"OnCopiesNothingWhenTheSecondCopysDestinationCannotBeMade",
                               [](Workstation& w) {
                                   // A folder where the customization's saved copy should go.
                                   CreateDirectoryW(w.files.customSavedStock.c_str(), nullptr);
                               },
                               true, L"saved", kStock, kAbsent, kFolder},
                      // Nothing is saved without the customization's file: MicroStation's file might be it.
                      PlanCase{"OnWithoutTheCustomizationsFileCopiesNothing",
                               [](Workstation& w) { DeleteFileW(w.files.customConfig.c_str()); }, true,
                               L"custom", kStock, kAbsent, kAbsent},
                      PlanCase{"OnWithoutTheCustomizationsFileKeepsTheSavedStockOverAnInstalledCustomization",
                               [](Workstation& w) {
                                   WriteBytes(w.files.msConfig, kCustom);
                                   WriteBytes(w.files.savedStock, kStock);
                                   WriteBytes(w.files.customSavedStock, kStock);
                                   DeleteFileW(w.files.customConfig.c_str());
                               },
                               true, L"custom", kCustom, kStock, kStock},
                      PlanCase{"OnWithAReadOnlySavedStockFile",
                               [](Workstation& w) {
                                   WriteBytes(w.files.savedStock, kOlder);
                                   MakeReadOnly(w.files.savedStock);
                               },
                               true, L"msconfig", kStock, kOlder, kAbsent},
                      PlanCase{"OnWithAReadOnlyCustomizationCopy",
                               [](Workstation& w) {
                                   WriteBytes(w.files.customSavedStock, kOlder);
                                   MakeReadOnly(w.files.customSavedStock);
                               },
                               true, L"saved", kStock, kAbsent, kOlder},
                      PlanCase{"OnWithAReadOnlyMsConfig",
                               [](Workstation& w) { MakeReadOnly(w.files.msConfig); }, true, L"custom",
                               kStock, kAbsent, kAbsent},
                      PlanCase{"OnWithAReadOnlySourceStillSwitches",
                               [](Workstation& w) { MakeReadOnly(w.files.customConfig); }, true, nullptr,
                               kCustom, kStock, kStock},
                      PlanCase{"OnWhenMsConfigAlreadyHoldsTheCustomizationKeepsTheSavedStock",
                               [](Workstation& w) {
                                   WriteBytes(w.files.msConfig, kCustom);
                                   WriteBytes(w.files.savedStock, kStock);
                                   WriteBytes(w.files.customSavedStock, kStock);
                               },
                               true, nullptr, kCustom, kStock, kStock},
                      PlanCase{"OnWhenMsConfigAlreadyHoldsTheCustomizationAndNothingWasSaved",
                               [](Workstation& w) { WriteBytes(w.files.msConfig, kCustom); }, true, nullptr,
                               kCustom, kAbsent, kAbsent},
                      PlanCase{"OffPutsTheSavedStockBack",
                               [](Workstation& w) {
                                   WriteBytes(w.files.msConfig, kCustom);
                                   WriteBytes(w.files.savedStock, kStock);
                               },
                               false, nullptr, kStock, kStock, kAbsent},
                      PlanCase{"OffWithAReadOnlyMsConfigFails",
                               [](Workstation& w) {
                                   WriteBytes(w.files.msConfig, kCustom);
                                   WriteBytes(w.files.savedStock, kStock);
                                   MakeReadOnly(w.files.msConfig);
                               },
                               false, L"saved", kCustom, kStock, kAbsent}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

TEST(SwitchTest, OnThenOffRestoresTheStockBytesAndKeepsBothSavedCopies) {
    Workstation w;
    using namespace std::string_literals;
    const std::string stock = "binary\0stock\r\n\xff"s;
    WriteBytes(w.files.msConfig, stock);
    ASSERT_TRUE(SwitchOn(w.files).ok());
    ASSERT_TRUE(SwitchOff(w.files).ok());
    EXPECT_EQ(ReadBytes(w.files.msConfig), stock);
    EXPECT_EQ(ReadBytes(w.files.savedStock), stock);
    EXPECT_EQ(ReadBytes(w.files.customSavedStock), stock);
}

TEST(SwitchTest, AReadOnlySourceDoesNotMakeTheCopyReadOnly) {
    Workstation w;
    MakeReadOnly(w.files.customConfig);
    ASSERT_TRUE(SwitchOn(w.files).ok());
    EXPECT_FALSE(GetFileAttributesW(w.files.msConfig.c_str()) & FILE_ATTRIBUTE_READONLY);
    // So the next switch can replace it again.
    EXPECT_TRUE(SwitchOff(w.files).ok());
    EXPECT_EQ(ReadBytes(w.files.msConfig), kStock);
}

// Another program holds msconfig.cfg for longer than the wait, sharing reading as scanners and
// backup agents do: the comparisons read it, and the copy that would replace it meets the hold.
TEST(SwitchTest, ADestinationHeldOpenByAnotherProgramIsLeftWhole) {
    Workstation w;
    std::optional<CopyFailure> failure;
    StepFaults steps;
    {
        BriefFileHold hold(w.files.msConfig, 2000, FILE_SHARE_READ);
        ASSERT_TRUE(hold.held());
        failure = SwitchOn(w.files).failure;
    }
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->destination, w.files.msConfig);
    EXPECT_TRUE(failure->destinationWhole);
    EXPECT_TRUE(std::any_of(steps.seen().begin(), steps.seen().end(), [&](const StepFaults::Seen& seen) {
        return seen.step == file_replace::Step::FreeToReplace && seen.path == w.files.msConfig;
    })) << "the hold must meet the replace, not an earlier open";
    EXPECT_EQ(ReadBytes(w.files.msConfig), kStock);
    for (const std::wstring& name : w.Names())
        EXPECT_EQ(name.find(L".tmp"), std::wstring::npos) << name;
    for (const std::wstring& name : Workstation::Names(w.files.backupFolder))
        EXPECT_EQ(name.find(L".tmp"), std::wstring::npos) << name;
}

TEST(SwitchTest, AFileHeldOnlyForAMomentDoesNotStopTheSwitch) {
    struct Case {
        const char* name;
        std::wstring ConfigFiles::*held;
    };
    for (const Case& c :
         {Case{"destination", &ConfigFiles::msConfig}, Case{"source", &ConfigFiles::customConfig}}) {
        SCOPED_TRACE(c.name);
        Workstation w;
        std::optional<CopyFailure> failure;
        {
            BriefFileHold hold(w.files.*c.held, 150); // let go after 150 ms, as a scanner would
            ASSERT_TRUE(hold.held());
            failure = SwitchOn(w.files).failure;
        }
        EXPECT_FALSE(failure.has_value()) << DescribeCopyFailure(*failure);
        EXPECT_EQ(ReadBytes(w.files.msConfig), kCustom);
    }
}

TEST(SwitchTest, AnInstalledCustomizationHeldForAMomentStillProtectsTheSavedStock) {
    Workstation w;
    WriteBytes(w.files.msConfig, kCustom);
    WriteBytes(w.files.savedStock, kStock);
    WriteBytes(w.files.customSavedStock, kStock);
    {
        BriefFileHold hold(w.files.msConfig, 150);
        ASSERT_TRUE(hold.held());
        EXPECT_TRUE(SwitchOn(w.files).ok());
    }
    EXPECT_EQ(ReadBytes(w.files.savedStock), kStock);
    EXPECT_EQ(ReadBytes(w.files.customSavedStock), kStock);
}

// A hold that outlasts the wait is not waited for again and again: the switch gives up within a
// second and says why with the system's words for a file in use. Windows answers the replace so
// (ERROR_SHARING_VIOLATION, or ERROR_UNABLE_TO_REMOVE_REPLACED when the file cannot be moved
// aside), and so does Wine for a hold in this process; for another process's hold Wine answers
// ERROR_ACCESS_DENIED, which the end-to-end holds cover.
TEST(SwitchTest, AFileHeldForLongFailsWithinASecond) {
    Workstation w;
    std::optional<CopyFailure> failure;
    ULONGLONG took = 0;
    {
        BriefFileHold hold(w.files.msConfig, 2500, FILE_SHARE_READ);
        ASSERT_TRUE(hold.held());
        const ULONGLONG started = GetTickCount64();
        failure = SwitchOn(w.files).failure;
        took = GetTickCount64() - started;
    }
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->destination, w.files.msConfig);
    EXPECT_LT(took, 1000u);
    const std::set<DWORD> inUse = {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION,
                                   ERROR_UNABLE_TO_REMOVE_REPLACED};
    EXPECT_TRUE(inUse.count(failure->error)) << "error " << failure->error;
}

namespace {

// The memory the process has in use: its private bytes and its working set.
struct MemoryUse {
    SIZE_T privateBytes = 0;
    SIZE_T workingSet = 0;
};

MemoryUse MemoryNow() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                         sizeof(counters));
    return {counters.PrivateUsage, counters.WorkingSetSize};
}

// The most the process's memory grew above what it used at the start, while the watch ran:
// sampled every millisecond from a thread of its own and whenever Sample is called. The peak
// the system keeps cannot serve: it cannot be reset (under Wine it is Linux's high-water mark,
// and SetProcessWorkingSetSize trims the working set on Windows but keeps the peak), so an
// earlier test's peak would hide this one's.
class MemoryWatch {
  public:
    MemoryWatch() : baseline_(MemoryNow()) { thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr); }
    ~MemoryWatch() { Stop(); }
    MemoryWatch(const MemoryWatch&) = delete;
    MemoryWatch& operator=(const MemoryWatch&) = delete;

    void Sample() {
        const MemoryUse now = MemoryNow();
        Raise(privateGrowth_, now.privateBytes, baseline_.privateBytes);
        Raise(workingSetGrowth_, now.workingSet, baseline_.workingSet);
    }

    // Ends the sampling; the growth seen, the larger of the two counts.
    SIZE_T Stop() {
        if (thread_) {
            stop_ = true;
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
            thread_ = nullptr;
        }
        return std::max(privateGrowth_.load(), workingSetGrowth_.load());
    }

  private:
    static void Raise(std::atomic<SIZE_T>& growth, SIZE_T now, SIZE_T baseline) {
        const SIZE_T grown = now > baseline ? now - baseline : 0;
        SIZE_T seen = growth.load();
        while (grown > seen && !growth.compare_exchange_weak(seen, grown)) {
        }
    }

    static DWORD WINAPI Run(void* self) {
        auto* watch = static_cast<MemoryWatch*>(self);
        while (!watch->stop_) {
            watch->Sample();
            Sleep(1);
        }
        return 0;
    }

    MemoryUse baseline_;
    std::atomic<SIZE_T> privateGrowth_{0};
    std::atomic<SIZE_T> workingSetGrowth_{0};
    std::atomic<bool> stop_{false};
    HANDLE thread_ = nullptr;
};

// Writes a large file a chunk at a time, so that it is never whole in this process's memory:
// every chunk numbered, the very last byte set to last.
void WriteLargeFile(const std::wstring& path, size_t chunks, char last) {
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    std::string chunk(64u << 10, '.');
    for (size_t i = 0; i < chunks; ++i) {
        chunk.replace(0, sizeof(size_t), reinterpret_cast<const char*>(&i), sizeof(size_t));
        if (i + 1 == chunks)
            chunk.back() = last;
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
}

} // namespace

// Two large files of one size that differ only in their last byte: the comparison reads both
// whole, and every copy streams 32 MB. None of it may be held in memory at once. The files are
// written a chunk at a time, so the test's own data is not in memory when the watch starts.
TEST(SwitchTest, LargeFilesAreStreamedNotLoaded) {
    constexpr size_t kChunks = 512; // 32 MB
    constexpr SIZE_T kMostGrowth = 8u << 20;
    Workstation w;
    WriteLargeFile(w.files.msConfig, kChunks, 's');
    WriteLargeFile(w.root / L"stock", kChunks, 's');
    WriteLargeFile(w.files.customConfig, kChunks, 'c');

    SIZE_T growth = 0;
    {
        MemoryWatch watch;
        const StepFaults steps([&watch](file_replace::Step, const std::wstring&) -> DWORD {
            watch.Sample();
            return 0;
        });
        ASSERT_TRUE(SwitchOn(w.files).ok());
        growth = watch.Stop();
    }
    EXPECT_EQ(SameBytes(w.files.customConfig, w.files.msConfig), file_replace::Comparison::Same);
    EXPECT_EQ(SameBytes(w.root / L"stock", w.files.savedStock), file_replace::Comparison::Same);
    EXPECT_EQ(SameBytes(w.root / L"stock", w.files.customSavedStock), file_replace::Comparison::Same);
    EXPECT_LT(growth, kMostGrowth) << "the switch grew the process by " << (growth >> 20) << " MB";
}

// Equal, different, or unreadable: a file that cannot be read is never taken for a different one.
TEST(SwitchTest, SameBytesComparesWholeContentsAndTellsAnUnreadableFile) {
    using file_replace::Comparison;
    TempFolder folder;
    WriteBytes(folder / L"a", "same bytes");
    WriteBytes(folder / L"b", "same bytes");
    WriteBytes(folder / L"c", "same bytez");
    WriteBytes(folder / L"d", "same bytes!");
    WriteBytes(folder / L"held", "same bytes");
    EXPECT_EQ(SameBytes(folder / L"a", folder / L"b"), Comparison::Same);
    EXPECT_EQ(SameBytes(folder / L"a", folder / L"c"), Comparison::Different);
    EXPECT_EQ(SameBytes(folder / L"a", folder / L"d"), Comparison::Different);
    EXPECT_EQ(SameBytes(folder / L"a", folder / L"missing"), Comparison::Different);

    const ScopedFile held(
        CreateFileW((folder / L"held").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    UnreadFile unread;
    EXPECT_EQ(SameBytes(folder / L"a", folder / L"held", &unread), Comparison::Unreadable);
    EXPECT_EQ(unread.file, folder / L"held");
    EXPECT_NE(unread.error, 0u);
}

TEST(SwitchTest, TheFailureReportNamesBothFilesAndTheSystemsReason) {
    switch_press::PressResult press;
    press.outcome = switch_press::Outcome::CopyFailed;
    press.failure = CopyFailure{L"C:\\src\\KVmsconfig.cfg", L"C:\\dst\\msconfig.cfg", ERROR_ACCESS_DENIED};
    const std::wstring text = switch_press::DescribeFailedPress(press, L"ON");
    EXPECT_NE(text.find(L"C:\\src\\KVmsconfig.cfg"), std::wstring::npos);
    EXPECT_NE(text.find(L"C:\\dst\\msconfig.cfg"), std::wstring::npos);
    EXPECT_NE(text.find(L"(error 5)"), std::wstring::npos);
    EXPECT_NE(text.find(L"The setting was left as it was."), std::wstring::npos);
    EXPECT_EQ(text.find(L"Unknown error"), std::wstring::npos) << "the system has words for error 5";
}

// ON makes its three copies at once, each reading the file whose content its destination ends
// with: the four files must end exactly as the three copies made one after another leave them,
// from each state where ON saves MicroStation's file. The files span many chunks, so a copy
// that read a file another copy was replacing would show.
TEST(SwitchTest, OnEndsAsItsThreeCopiesMadeInOrderWould) {
    auto text = [](const char* tag, size_t size) {
        std::string bytes;
        for (int line = 0; bytes.size() < size; ++line)
            bytes += std::string("KEY_") + tag + "_" + std::to_string(line) + " = " + tag + "\r\n";
        return bytes;
    };
    const std::string stock = text("stock", 700000);
    const std::string custom = text("custom", 900000);
    const std::string older = text("older", 400000);
    struct State {
        const char* name;
        const char* savedStock; // nullptr: absent
        const char* customSavedStock;
    };
    for (const State& s : {State{"nothing saved yet", nullptr, nullptr},
                           State{"older copies saved in both folders", older.c_str(), older.c_str()},
                           State{"an older copy in the customization's folder only", nullptr, older.c_str()},
                           State{"the stock file saved already", stock.c_str(), stock.c_str()}}) {
        SCOPED_TRACE(s.name);
        Workstation atOnce;
        Workstation inOrder;
        for (Workstation* w : {&atOnce, &inOrder}) {
            WriteBytes(w->files.msConfig, stock);
            WriteBytes(w->files.customConfig, custom);
            if (s.savedStock)
                WriteBytes(w->files.savedStock, s.savedStock);
            if (s.customSavedStock)
                WriteBytes(w->files.customSavedStock, s.customSavedStock);
        }
        const PlanResult result = SwitchOn(atOnce.files);
        ASSERT_TRUE(result.ok()) << DescribeCopyFailure(*result.failure);
        const ConfigFiles& f = inOrder.files;
        ASSERT_FALSE(CopyNamingFiles(f.msConfig, f.savedStock));
        ASSERT_FALSE(CopyNamingFiles(f.savedStock, f.customSavedStock));
        ASSERT_FALSE(CopyNamingFiles(f.customConfig, f.msConfig));
        for (const auto file : {&ConfigFiles::msConfig, &ConfigFiles::savedStock,
                                &ConfigFiles::customSavedStock, &ConfigFiles::customConfig})
            EXPECT_TRUE(atOnce.Content(atOnce.files.*file) == inOrder.Content(inOrder.files.*file))
                << atOnce.files.*file;
        EXPECT_EQ(atOnce.Names(), inOrder.Names()) << "nothing else left in either folder";
    }
}
