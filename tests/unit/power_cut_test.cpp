// What a power cut can leave of a copy and of a written record: the calls the program's own code
// makes are recorded, and every state the NTFS persistence model allows at any moment of them
// is built in memory and read.
#include "common/file_replace.h"
#include "faults/crash_states.h"
#include "faults/disk_calls.h"
#include "faults/rename_refused.h"
#include "startup/settings_file.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <string>

namespace {

constexpr char kOld[] = "# the destination's own bytes\r\n";
constexpr char kNew[] = "# the source's bytes, longer than the old ones\r\nKEY = new\r\n";

std::wstring Key(std::wstring path) {
    for (wchar_t& c : path)
        c = static_cast<wchar_t>(std::towlower(c));
    return path;
}

struct Recorded {
    DiskImage start;
    DiskImage end;
    std::vector<DiskCall> calls;
};

template <typename Action> Recorded Record(const std::wstring& root, Action action) {
    Recorded recorded;
    recorded.start = DiskImage::Read({root});
    {
        const DiskCallRecorder recorder;
        action();
        recorded.calls = recorder.Calls();
    }
    recorded.end = DiskImage::Read({root});
    return recorded;
}

// Every file whole, but for the program's own temporary ones (zrv and hex digits).
void ExpectEveryFileWhole(const CrashState& state) {
    for (const auto& [key, file] : state.disk.files)
        EXPECT_TRUE(file.bytes == kOld || file.bytes == kNew ||
                    file_replace::TemporaryNames::IsTemporary(key.substr(key.find_last_of(L'\\') + 1)))
            << state.how << ": " << std::string(key.begin(), key.end()) << " holds " << file.bytes.size()
            << " bytes";
}

// Every state after the last call is what the action left: it is on disk when it returns.
void ExpectOnDiskWhenDone(const Recorded& recorded, const std::vector<CrashState>& states) {
    for (const CrashState& state : states)
        if (state.calls == recorded.calls.size()) {
            EXPECT_TRUE(state.disk == recorded.end) << state.how;
        }
}

} // namespace

// The copy takes the destination's place by one rename over it, so the destination holds its
// old bytes or the new ones, whole, at every moment: simply for a destination with nothing of its
// own, through a second name and ReplaceFileW for one with an attribute to keep. Where the volume
// makes no hard links for that, or a reader holds the destination open sharing its deletion,
// ReplaceFileW's two documented renames leave a moment without it, with the old bytes whole under
// the aside name: the explorer must see that. A destination that is not there yet is missing
// until the copy takes its name, and there when the copy returns.
TEST(PowerCutTest, TheDestinationIsOldOrNewAndWholeAtEveryMomentOfACopy) {
    enum class Way { Plain, ItsOwn, NoHardLinks, ReaderHolds, NewFile };
    for (const Way way : {Way::Plain, Way::ItsOwn, Way::NoHardLinks, Way::ReaderHolds, Way::NewFile}) {
        SCOPED_TRACE(static_cast<int>(way));
        TempFolder root;
        const std::wstring source = root / L"source.cfg";
        const std::wstring destination = root / L"destination.cfg";
        WriteBytes(source, kNew);
        if (way != Way::NewFile)
            WriteBytes(destination, kOld);
        if (way == Way::ItsOwn || way == Way::NoHardLinks)
            GiveItsOwnAttribute(destination);
        StepFaults faults([&](file_replace::Step step, const std::wstring&) -> DWORD {
            return step == file_replace::Step::LinkOld && way == Way::NoHardLinks ? ERROR_NOT_SUPPORTED : 0;
        });
        ScopedFile reader(way == Way::ReaderHolds
                              ? CreateFileW(destination.c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, 0, nullptr)
                              : INVALID_HANDLE_VALUE);
        // The reader lets go before the disk is read after the copy: until then Wine keeps the
        // name of a file removed while it was open.
        const Recorded recorded = Record(root.path(), [&] {
            ASSERT_TRUE(file_replace::CopyWhole(source, destination).ok());
            reader.reset();
        });
        const std::vector<CrashState> states =
            CrashStates(recorded.start, recorded.calls, PersistenceModel::Ntfs);
        ASSERT_GT(states.size(), recorded.calls.size() / 2);
        size_t missing = 0;
        for (const CrashState& state : states) {
            ExpectEveryFileWhole(state);
            const auto file = state.disk.files.find(Key(destination));
            if (file == state.disk.files.end() && way != Way::NewFile) {
                ++missing;
                EXPECT_NE(state.disk.files.find(Key(root / L"zrv-destination.cfg")), state.disk.files.end())
                    << state.how;
            }
        }
        EXPECT_EQ(missing > 0, way == Way::NoHardLinks || way == Way::ReaderHolds);
        ExpectOnDiskWhenDone(recorded, states);
    }
}

// Where the user may write the destination but not rename it, the copy is written into the file
// itself, its old bytes first kept whole on disk: a power cut may leave the destination part
// written, and the next run's clear-up puts the old bytes back from what was kept. So at every
// moment, once that clear-up has run, the destination holds its old bytes or the new ones, and
// once the copy has returned, the disk holds what the copy left.
TEST(PowerCutTest, ACopyWrittenInPlaceIsOldOrNewOnceTheNextRunHasClearedUp) {
    TempFolder root;
    const std::wstring source = root / L"source.cfg";
    const std::wstring destination = root / L"destination.cfg";
    const std::wstring keep = root / L"keep";
    WriteBytes(source, kNew);
    WriteBytes(destination, kOld);
    Recorded recorded;
    {
        const RenameRefused refused(destination);
        recorded = Record(root.path(),
                          [&] { ASSERT_TRUE(file_replace::CopyWhole(source, destination, keep).ok()); });
    }
    const std::vector<CrashState> states =
        CrashStates(recorded.start, recorded.calls, PersistenceModel::Ntfs);
    size_t partWritten = 0;
    for (const CrashState& state : states) {
        ASSERT_TRUE(state.disk.Write({root.path()}));
        const std::string atTheCut = ReadBytes(destination);
        if (atTheCut != kOld && atTheCut != kNew)
            ++partWritten;
        file_replace::RecoverInterrupted(keep, {}, nullptr, {destination});
        file_replace::RecoverInterrupted(root.path(), {L"destination.cfg"});
        const std::string cleared = ReadBytes(destination);
        EXPECT_TRUE(cleared == kOld || cleared == kNew) << state.how << ": " << cleared.size() << " bytes";
        // The removal of the engine's own files may still be lost: the clear-up removes them.
        if (state.calls == recorded.calls.size()) {
            EXPECT_TRUE(DiskImage::Read({root.path()}) == recorded.end) << state.how;
        }
    }
    EXPECT_GT(partWritten, 0u) << "the copy was written into the destination itself";
}

// On a volume whose log keeps no order among its changes (the weak model; a file system other
// than NTFS, here FAT32 through the seam), every copy of a batch is on disk when the batch
// returns: a new file's rename too, which a later copy's flush commits only where the log is
// written in order, as on NTFS.
TEST(PowerCutTest, EveryCopyOfABatchIsOnDiskWhenItReturnsOnAVolumeWithoutAnOrderedLog) {
    const FileSystemSeam fat([](HANDLE) -> std::wstring { return L"FAT32"; });
    TempFolder root;
    const std::wstring source = root / L"source.cfg";
    const std::wstring destination = root / L"destination.cfg";
    WriteBytes(source, kNew);
    WriteBytes(destination, kOld);
    const Recorded recorded = Record(root.path(), [&] {
        ASSERT_TRUE(file_replace::CopyAll({{source, root / L"new.cfg"}, {source, destination}}).ok());
    });
    const std::vector<CrashState> states =
        CrashStates(recorded.start, recorded.calls, PersistenceModel::Weak);
    for (const CrashState& state : states)
        ExpectEveryFileWhole(state);
    ExpectOnDiskWhenDone(recorded, states);
}

// The profile functions leave what they write in the system's cache; the record of a switch
// that was done must not be lost with it.
TEST(PowerCutTest, AWrittenRecordIsOnDiskWhenTheWriteReturns) {
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "over a record" : "a new settings file");
        TempFolder root;
        const SettingsFileAt settings(root / L"ZorvBridge.ini");
        if (existed)
            WriteBytes(root / L"ZorvBridge.ini", "[Configuration Status]\r\nStatus=OFF\r\n");
        const Recorded recorded = Record(root.path(), [] {
            ASSERT_EQ(
                Module1::WriteProfileValue(Module1::kStatusSection, Module1::kStatusKey, Module1::kStatusOn),
                1);
        });
        ExpectOnDiskWhenDone(recorded, CrashStates(recorded.start, recorded.calls, PersistenceModel::Ntfs));
    }
}

// A failed press that made the settings file removes it again; a power cut after that must not
// bring back the record of the switch that failed.
TEST(PowerCutTest, ASettingsFileRemovedByAnUndoStaysRemoved) {
    TempFolder root;
    const SettingsFileAt settings(root / L"ZorvBridge.ini");
    ASSERT_EQ(Module1::WriteProfileValue(Module1::kStatusSection, Module1::kStatusKey, Module1::kStatusOn),
              1);
    const Recorded recorded = Record(root.path(), [] { ASSERT_EQ(Module1::RestoreSettingsFile({}), 0u); });
    ASSERT_FALSE(Exists(root / L"ZorvBridge.ini"));
    ExpectOnDiskWhenDone(recorded, CrashStates(recorded.start, recorded.calls, PersistenceModel::Ntfs));
}

// A file a killed run moved aside goes back under its own name, and is on disk there when the
// clear-up returns, an empty one too.
TEST(PowerCutTest, AFileMovedAsideThatGoesBackIsOnDiskWhenTheClearUpReturns) {
    for (const char* bytes : {kOld, ""}) {
        SCOPED_TRACE(bytes);
        TempFolder root;
        WriteBytes(root / L"zrv-destination.cfg", bytes);
        const Recorded recorded = Record(root.path(), [&] {
            EXPECT_TRUE(file_replace::RecoverInterrupted(root.path(), {L"destination.cfg"}).empty());
        });
        ASSERT_EQ(ReadBytes(root / L"destination.cfg"), bytes);
        ExpectOnDiskWhenDone(recorded, CrashStates(recorded.start, recorded.calls, PersistenceModel::Ntfs));
    }
}
