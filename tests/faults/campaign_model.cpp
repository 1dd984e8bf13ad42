// The fault campaign's model: random presses with outside faults around them, and the
// invariants every step must keep. Who carries out a press is up to the PressDriver.
#include "campaign_model.h"
#include "crash_states.h"
#include "disk_calls.h"
#include "rename_refused.h"

#include "support/brief_file_hold.h"

#include "common/file_replace/temporary_names.h"
#include "common/scoped_win.h"
#include "startup/settings_file.h"
#include "window/folder_recovery.h"
#include "window/switch_press.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;
using config_paths::ConfigFiles;

namespace {

constexpr char kAbsent[] = "<absent>";
constexpr char kUnreadable[] = "<unreadable>";
constexpr char kSection[] = "Configuration Status";
constexpr char kKey[] = "Status";
constexpr char kReleaseInvariant[] = "(k) no release of the customization taken for the stock file";

// Versions as VersionOf tells them; every other number is a known version.
constexpr int kNoFile = -1;
constexpr int kUnknownBytes = -2;
constexpr int kNotReadable = -3;
constexpr int kEmpty = 0; // the 0-byte file, known from the start

// Well within the program's wait for a held file.
constexpr DWORD kBriefHoldMs = 150;
// A killed process gone later than this is counted apart: Wine faulted while ending it.
constexpr double kSlowKillEndMs = 5000;
// The classes of the crash grid in which the copy into msconfig.cfg is also written into the file
// itself: its power cuts are the same in every class, and each class costs as much as the rest.
constexpr size_t kInPlaceClasses = 4;

bool IsBriefHold(const std::string& fault) {
    return fault == "file held for a moment" || fault == "destination held for a moment" ||
           fault == "settings file held for a moment";
}

std::string Narrow(const std::wstring& text) {
    return fs::path(text).string();
}

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

bool EndsWith(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsAside(const std::wstring& name) {
    return Lower(name).rfind(L"zrv-", 0) == 0;
}

// The name a replaced file is moved aside under while its copy takes its place.
std::wstring AsideOf(const std::wstring& path) {
    const fs::path file(path);
    return (file.parent_path() / (L"zrv-" + file.filename().wstring())).wstring();
}

// The program's own temporary files: its copies in progress (zrv*.tmp) and a replaced file
// moved aside during a replace (zrv-<file>).
bool IsProgramTemp(const std::wstring& name) {
    const std::wstring lower = Lower(name);
    return lower.rfind(L"zrv", 0) == 0 && (EndsWith(lower, L".tmp") || IsAside(lower));
}

// A kept backup: the file's name, the date and time, a number when that name was taken.
bool IsBackupName(const std::wstring& name) {
    static const std::wregex kBackup(
        LR"((msconfig|amsconfig|KVmsconfig)\.cfg\.\d{4}-\d\d-\d\d-\d{6}(-\d+)?\.bak)", std::regex::icase);
    return std::regex_match(name, kBackup);
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string Read(const std::wstring& path) {
    if (!Exists(path))
        return kAbsent;
    std::ifstream in(fs::path(path), std::ios::binary | std::ios::ate);
    if (!in)
        return kUnreadable;
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

bool Write(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(fs::path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool HasAttribute(const std::wstring& path, DWORD attribute) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & attribute);
}

void AddAttribute(const std::wstring& path, DWORD attribute) {
    SetFileAttributesW(path.c_str(), GetFileAttributesW(path.c_str()) | attribute);
}

void RemoveAttribute(const std::wstring& path, DWORD attribute) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW(path.c_str(),
                           (attributes & ~attribute) ? (attributes & ~attribute) : FILE_ATTRIBUTE_NORMAL);
}

void DeleteAnyway(const std::wstring& path) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
}

// The status record as the profile functions see it, with "no file" and "no key" told apart.
std::string RawRecord(const std::wstring& ini) {
    if (!Exists(ini))
        return "<no file>";
    char value[4096] = {};
    GetPrivateProfileStringA(kSection, kKey, "<no key>", value, sizeof(value), Narrow(ini).c_str());
    return value;
}

// What the window offers at a start: both switches without a settings file (an ordinary
// file: not hidden, not a folder), otherwise OFF only for a record of exactly "ON".
std::vector<std::string> OfferedByWindow(const std::wstring& ini) {
    const DWORD attributes = GetFileAttributesW(ini.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
        return {"ON", "OFF"};
    return {RawRecord(ini) == "ON" ? "OFF" : "ON"};
}

// Outside events between two runs of the program, that stay.
const std::vector<std::string> kOutsideEvents = {"settings file deleted",
                                                 "msconfig.cfg edited by hand",
                                                 "msconfig.cfg edited by hand, settings file deleted",
                                                 "MicroStation rewrote msconfig.cfg",
                                                 "record ON, no saved copy",
                                                 "saved copies removed",
                                                 "0-byte msconfig.cfg",
                                                 "0-byte amsconfig.cfg",
                                                 "0-byte customization's amsconfig.cfg",
                                                 "a killed run's temporary files",
                                                 "a new release of the customization"};

// One file's trace of a change: its size and last write time.
struct Stamp {
    ULONGLONG size = 0;
    ULONGLONG written = 0;
    bool operator==(const Stamp& other) const { return size == other.size && written == other.written; }
    bool operator!=(const Stamp& other) const { return !(*this == other); }
};

std::map<std::wstring, Stamp> Stamps(const std::wstring& folder) {
    std::map<std::wstring, Stamp> stamps;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return stamps;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        stamps[found.cFileName] = {(ULONGLONG(found.nFileSizeHigh) << 32) | found.nFileSizeLow,
                                   (ULONGLONG(found.ftLastWriteTime.dwHighDateTime) << 32) |
                                       found.ftLastWriteTime.dwLowDateTime};
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return stamps;
}

// Everything a press can change under the campaign's folders, kept to be put back exactly.
// Kept backups are only ever added, so they are kept by name.
struct DiskState {
    std::map<std::wstring, std::pair<std::string, DWORD>> files; // bytes and attributes
    std::set<std::wstring> folders;
    std::set<std::wstring> backups;
};

class Campaign {
  public:
    Campaign(const CampaignLayout& layout, PressDriver& driver, std::uint32_t seed)
        : random_(seed), driver_(driver), smallDisk_(layout.smallDisk), cadFolder_(layout.cadFolder),
          zorvConfig_(layout.zorvConfigFolder), settingsFolder_(layout.settingsFolder),
          holding_(layout.holding), versionBytes_(layout.versionBytes), files_(FilesOf(layout)) {
        for (const std::wstring& folder : {cadFolder_, zorvConfig_, settingsFolder_, holding_})
            fs::create_directories(folder);
        ini_ = settingsFolder_ + L"\\ZorvBridge.ini";

        RegisterVersion("empty", "");
        stock_ = WriteNewVersion("stock", files_.msConfig);
        stockVersions_.insert(stock_);
        custom_ = WriteNewVersion("customization", files_.customConfig);
        if (smallDisk_.empty())
            figures_.notCovered["disk full"] = "no small file system to fill";
    }

    void Run(std::uint64_t steps) {
        const ULONGLONG started = GetTickCount64();
        for (std::uint64_t i = 0; i < steps; ++i) {
            Step();
            if ((i + 1) % 1000 == 0)
                std::fprintf(stderr, "  step %llu of %llu, %zu backups kept, %.0f s\n",
                             static_cast<unsigned long long>(i + 1), static_cast<unsigned long long>(steps),
                             Backups().size(), static_cast<double>(GetTickCount64() - started) / 1000.0);
        }
    }

    void RunKills(KillDriver& driver, std::uint64_t kills) {
        // How long a switch takes, from the click to the program's end, so that the kills
        // spread over all of it.
        for (int i = 0; i < 10; ++i) {
            const std::vector<std::string> offered = driver.Offered();
            const std::string button = offered.empty() ? "Exit" : offered.front();
            CompletedPress(button);
            if (i >= 2) // the first ON makes the files of the customization's folder
                figures_.switchMs[button] = std::max(figures_.switchMs[button], driver.LastPressMs());
        }
        while (figures_.kills < kills) {
            KillStep(driver);
            // A completed press after about every other kill: a run after a killed one.
            if (std::bernoulli_distribution(0.5)(random_)) {
                std::vector<std::string> offered = driver.Offered();
                CompletedPress(offered.empty() ? "Exit" : Pick(offered));
            }
        }
    }

    // From each class of state, ON and OFF are recorded call by call and the disk is cut off at
    // every moment of them: first the classes of a grid built directly (up to steps of them, in
    // an order of the seed's), then those a walk of steps through the campaign's events and
    // presses meets for the first time.
    void RunCrashes(std::uint64_t steps) {
        std::vector<GridClass> grid = Grid();
        std::shuffle(grid.begin(), grid.end(), random_);
        grid.resize(std::min<size_t>(grid.size(), steps));
        // A new release reaching a seat the program switched ON, with and without a killed run's
        // leftovers, every time: the press that takes it remembers it, and a cut may fall at any
        // moment of that.
        for (const bool leftovers : {false, true})
            grid.insert(grid.begin(), GridClass{"OFF", stock_, kNoFile, kNoFile, leftovers, false, true});
        size_t inPlace = 0;
        for (const GridClass& state : grid) {
            ++figures_.steps;
            SetUp(state);
            if (!figures_.crashClasses.insert(StateClass()).second)
                continue;
            const bool alsoInPlace = state.ms != kNoFile && inPlace < kInPlaceClasses;
            inPlace += alsoInPlace ? 1 : 0;
            for (const char* button : {"ON", "OFF"}) {
                ExploreCrashes(button, "");
                ExploreCrashes(button, "", Way::ReaderHolds);
                if (alsoInPlace)
                    ExploreCrashes(button, "", Way::RenameRefused);
            }
        }
        std::fprintf(stderr, "  crash grid: %zu classes, %llu crash states\n", figures_.crashClasses.size(),
                     static_cast<unsigned long long>(figures_.crashStates + figures_.weakCrashStates));
        for (std::uint64_t i = 0; i < steps; ++i) {
            ++figures_.steps;
            // Often, so that the walk meets many classes; and now and then a MicroStation
            // update, the one event that leads out of a state the presses alone cannot leave.
            const std::string event = i % 10 == 9 ? PickEvent({"MicroStation rewrote msconfig.cfg"}, 1.0)
                                                  : PickEvent(kOutsideEvents, 0.5);
            if (figures_.crashClasses.insert(StateClass()).second)
                for (const char* button : {"ON", "OFF"})
                    ExploreCrashes(button, event);
            const std::vector<std::string> offered = driver_.Offered();
            CompletedPress(offered.empty() ? "Exit" : Pick(offered));
            if ((i + 1) % 10 == 0)
                std::fprintf(
                    stderr, "  crash walk: step %llu of %llu, %zu classes, %llu crash states\n",
                    static_cast<unsigned long long>(i + 1), static_cast<unsigned long long>(steps),
                    figures_.crashClasses.size(),
                    static_cast<unsigned long long>(figures_.crashStates + figures_.weakCrashStates));
        }
    }

    const CampaignFigures& figures() const { return figures_; }

  private:
    using Repair = std::function<void()>;

    // How the press explored reaches msconfig.cfg: as it is, held open by a reader that shares
    // everything (the file itself replaced in two renames), or with the user not allowed to rename
    // it (the copy written into it).
    enum class Way { Plain, ReaderHolds, RenameRefused };

    // A class of state built directly: the record, what each file holds (stock, customization,
    // empty, absent), a killed run's leftovers, and a kept stock backup of msconfig.cfg.
    struct GridClass {
        std::string record;
        int ms, saved, customSaved;
        bool leftovers, backup;
        bool newRelease = false; // switched ON by a press, then a new release shipped
    };

    std::vector<GridClass> Grid() const {
        std::vector<GridClass> grid;
        for (const char* record : {"<no file>", "ON", "OFF"})
            for (int ms : {stock_, custom_, kEmpty})
                for (int saved : {stock_, kNoFile})
                    for (int customSaved : {stock_, kNoFile})
                        for (bool leftovers : {false, true}) {
                            grid.push_back({record, ms, saved, customSaved, leftovers, false});
                            // The customization installed, no stock copy saved: a kept backup
                            // is the way out.
                            if (ms == custom_ && saved == kNoFile && customSaved == kNoFile)
                                grid.push_back({record, ms, saved, customSaved, leftovers, true});
                        }
        return grid;
    }

    void Place(const std::wstring& path, int version) {
        DeleteAnyway(path);
        if (version != kNoFile)
            Write(path, bytesOf_.at(version));
    }

    // The workstation emptied and made to hold the class.
    void SetUp(const GridClass& state) {
        DiskImage{{},
                  {{Lower(cadFolder_), cadFolder_},
                   {Lower(zorvConfig_), zorvConfig_},
                   {Lower(settingsFolder_), settingsFolder_}}}
            .Write(Roots());
        ForgetVersions();
        remembered_.clear();
        Place(files_.msConfig, state.ms);
        Place(files_.savedStock, state.saved);
        Place(files_.customSavedStock, state.customSaved);
        Place(files_.customConfig, custom_);
        if (state.record != "<no file>")
            WriteRecord(state.record);
        if (state.newRelease) {
            PressInProcess(files_, "ON");
            NoteThePress("ON", PressEnd::Switched);
            Happen("a new release of the customization");
        }
        if (state.backup) {
            fs::create_directories(files_.backupFolder);
            Write(files_.backupFolder + L"\\msconfig.cfg.2026-01-02-030405.bak", bytesOf_.at(stock_));
        }
        if (state.leftovers) {
            // What a run ended in the middle of a copy leaves: a part of a copy, and
            // msconfig.cfg moved aside by a replace that did not finish.
            const std::string part = bytesOf_.at(custom_);
            Write(cadFolder_ + L"\\zrv1A2B.tmp", part.substr(0, part.size() / 2));
            if (state.ms != kNoFile)
                MoveFileW(files_.msConfig.c_str(), AsideOf(files_.msConfig).c_str());
        }
        NewStock(stock_);
        versionsBefore_ = DescribeVersions();
    }

    int RegisterVersion(const std::string& name, const std::string& bytes) {
        versionNames_.push_back(name);
        byHash_[std::hash<std::string>()(bytes)] = static_cast<int>(versionNames_.size() - 1);
        return static_cast<int>(versionNames_.size() - 1);
    }

    // Writes a new version of a configuration file to path and returns it.
    int WriteNewVersion(const std::string& name, const std::wstring& path) {
        // Varied lines and line ends, so a cut or mixed copy cannot pass for a whole one; and every
        // version of one length, so that only their bytes tell them apart, as when a MicroStation
        // update writes a file exactly as long as the one it replaces.
        std::string bytes = "# " + name + " configuration (campaign version " +
                            std::to_string(versionNames_.size()) + ")\r\n";
        const size_t lines = std::uniform_int_distribution<size_t>(1, 200)(random_);
        for (size_t i = 0; i < lines; ++i)
            bytes += "VARIABLE_" + std::to_string(i) + " = " + name + (i % 7 ? "\r\n" : "\n");
        const size_t length = VersionLength();
        const std::string line = "# padding of version " + std::to_string(versionNames_.size()) + "\r\n";
        while (bytes.size() < length)
            bytes += line;
        bytes.resize(length);
        const int version = RegisterVersion(name, bytes);
        bytesOf_[version] = bytes;
        Write(path, bytes);
        return version;
    }

    // The length of every version: room for the most lines a version has, or the size the
    // layout asks for.
    size_t VersionLength() const {
        constexpr size_t kRoomForTheLines = 8u << 10;
        return std::max(kRoomForTheLines, versionBytes_);
    }

    int VersionOfBytes(const std::string& bytes) const {
        if (bytes == kAbsent)
            return kNoFile;
        if (bytes == kUnreadable)
            return kNotReadable;
        const auto found = byHash_.find(std::hash<std::string>()(bytes));
        return found == byHash_.end() ? kUnknownBytes : found->second;
    }

    // Files of a few MB are read again only when their size or last write time changed.
    int VersionOf(const std::wstring& path) const {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
            return kNoFile;
        const Stamp stamp{(ULONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                          (ULONGLONG(data.ftLastWriteTime.dwHighDateTime) << 32) |
                              data.ftLastWriteTime.dwLowDateTime};
        auto& known = versionCache_[Lower(path)];
        if (known.first != stamp || known.second == kNotReadable) {
            known.second = VersionOfBytes(Read(path));
            known.first = stamp;
        }
        return known.second;
    }

    template <typename T> const T& Pick(const std::vector<T>& choices) {
        return choices[std::uniform_int_distribution<size_t>(0, choices.size() - 1)(random_)];
    }

    std::vector<std::wstring> Existing(std::initializer_list<std::wstring> paths) const {
        std::vector<std::wstring> found;
        for (const std::wstring& path : paths)
            if (Exists(path))
                found.push_back(path);
        return found;
    }

    std::vector<std::wstring> FourFiles() const {
        return {files_.msConfig, files_.savedStock, files_.customSavedStock, files_.customConfig};
    }

    // The folders the program copies into, where a killed run can leave its temporary files.
    std::vector<std::wstring> CopiedInto() const { return {cadFolder_, zorvConfig_, files_.backupFolder}; }

    // The kept backups, by name, with the version each holds (read once per name and stamp).
    std::map<std::wstring, int> Backups() {
        std::map<std::wstring, int> backups;
        for (const auto& [name, stamp] : Stamps(files_.backupFolder)) {
            if (!IsBackupName(name))
                continue;
            const std::wstring key =
                name + L"|" + std::to_wstring(stamp.size) + L"|" + std::to_wstring(stamp.written);
            auto known = backupVersions_.find(key);
            if (known == backupVersions_.end())
                known = backupVersions_.emplace(key, VersionOf(files_.backupFolder + L"\\" + name)).first;
            backups[name] = known->second;
        }
        return backups;
    }

    // Leftovers of a killed run in the folders the program copies into.
    std::vector<std::wstring> ProgramTemps() const {
        std::vector<std::wstring> temps;
        for (const std::wstring& folder : CopiedInto())
            for (const auto& [name, stamp] : Stamps(folder))
                if (IsProgramTemp(name))
                    temps.push_back(folder + L"\\" + name);
        return temps;
    }

    // Every configuration version the workstation holds: in the four files, a kept backup, or
    // a replaced file that a killed run moved aside (the next press puts it back).
    std::set<int> Held() {
        std::set<int> held;
        auto add = [&held](int version) {
            if (version > kEmpty)
                held.insert(version);
        };
        for (const std::wstring& path : FourFiles())
            add(VersionOf(path));
        for (const auto& [name, version] : Backups())
            add(version);
        for (const std::wstring& temp : ProgramTemps())
            if (IsAside(fs::path(temp).filename().wstring()))
                add(VersionOf(temp));
        return held;
    }

    // The files and folders under the campaign's folders, without their bytes.
    DiskState Listing() const {
        DiskState state;
        std::error_code ignored;
        for (const std::wstring& root : {cadFolder_, zorvConfig_, settingsFolder_}) {
            state.folders.insert(root);
            for (auto it = fs::recursive_directory_iterator(root, ignored);
                 it != fs::recursive_directory_iterator(); it.increment(ignored)) {
                const std::wstring path = it->path().wstring();
                if (Lower(it->path().parent_path().wstring()) == Lower(files_.backupFolder) &&
                    IsBackupName(it->path().filename().wstring()))
                    state.backups.insert(path);
                else if (it->is_directory(ignored))
                    state.folders.insert(path);
                else
                    state.files[path] = {};
            }
        }
        return state;
    }

    DiskState Snapshot() const {
        DiskState state = Listing();
        for (auto& [path, kept] : state.files)
            kept = {Read(path), GetFileAttributesW(path.c_str())};
        return state;
    }

    // Puts the disk back exactly as the snapshot found it.
    void Restore(const DiskState& state) {
        std::error_code ignored;
        const DiskState now = Listing();
        std::vector<std::wstring> extraFolders;
        for (const std::wstring& backup : now.backups)
            if (!state.backups.count(backup))
                DeleteAnyway(backup);
        for (const auto& [path, kept] : now.files)
            if (!state.files.count(path))
                DeleteAnyway(path);
        for (const std::wstring& folder : now.folders)
            if (!state.folders.count(folder))
                extraFolders.push_back(folder);
        for (auto folder = extraFolders.rbegin(); folder != extraFolders.rend(); ++folder)
            fs::remove_all(*folder, ignored);
        for (const std::wstring& backup : state.backups)
            if (!Exists(backup))
                Violation("(f) no version lost, none kept twice",
                          "a press removed the backup " + Narrow(backup));
        for (const auto& [path, kept] : state.files) {
            fs::create_directories(fs::path(path).parent_path(), ignored);
            if (Read(path) != kept.first) {
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                Write(path, kept.first);
            }
            SetFileAttributesW(path.c_str(), kept.second);
        }
    }

    // Moves a file or folder out of the way for one press.
    Repair MoveAway(const std::wstring& path) {
        const std::wstring parked = holding_ + L"\\" + fs::path(path).filename().wstring();
        // Copy allowed: MicroStation's folder may lie on the small disk, the holding folder not.
        if (!MoveFileExW(path.c_str(), parked.c_str(), MOVEFILE_COPY_ALLOWED))
            return nullptr;
        return [this, path, parked] {
            if (!MoveFileExW(parked.c_str(), path.c_str(), MOVEFILE_COPY_ALLOWED))
                Violation("(c) no temporary file left", "could not put back " + Narrow(path));
        };
    }

    void WriteRecord(const std::string& value) {
        fs::create_directories(settingsFolder_);
        WritePrivateProfileStringA(kSection, kKey, value.c_str(), Narrow(ini_).c_str());
    }

    // An outside event between two runs of the program; it stays. Returns the name it is
    // counted under, or "" when it did not apply.
    // One branch per kind of event, each short: the kinds read best as one list.
    // NOLINTNEXTLINE(readability-function-cognitive-complexity)
    std::string Happen(const std::string& kind) {
        const std::string record = RawRecord(ini_);
        if (kind == "settings file deleted") {
            if (!Exists(ini_))
                return "";
            DeleteAnyway(ini_);
            return kind;
        }
        if (kind == "msconfig.cfg edited by hand" ||
            kind == "msconfig.cfg edited by hand, settings file deleted") {
            if (!Exists(files_.msConfig))
                return "";
            const bool withRecord = record != "<no file>" && record != "<no key>";
            if (kind == "msconfig.cfg edited by hand" && !withRecord)
                return "";
            if (withRecord && kind != "msconfig.cfg edited by hand") {
                DeleteAnyway(ini_);
            }
            // Edited while it was the stock file, the edit is the new stock configuration.
            const bool wasStock = stockVersions_.count(VersionOf(files_.msConfig)) > 0;
            const int edit = WriteNewVersion("hand-edited", files_.msConfig);
            if (wasStock)
                NewStock(edit);
            return kind == "msconfig.cfg edited by hand" ? "msconfig.cfg edited by hand, with a status record"
                                                         : "msconfig.cfg edited by hand, no status record";
        }
        if (kind == "a new release of the customization") {
            // The office's deployment writes the customization's file; the program never does.
            if (VersionOf(files_.customConfig) <= kEmpty)
                return "";
            releases_.insert(custom_);
            custom_ = WriteNewVersion("customization", files_.customConfig);
            return record == "ON" ? kind + " while ON" : kind + " while OFF";
        }
        if (kind == "MicroStation rewrote msconfig.cfg") {
            // An update or a repair of MicroStation: a new stock file, whatever was there.
            NewStock(WriteNewVersion("stock", files_.msConfig));
            return record == "ON" ? kind + " while ON" : kind + " while OFF";
        }
        if (kind == "record ON, no saved copy") {
            // As after a C:\Zorv copied from another workstation, or MicroStation reinstalled
            // while ON: the lock-out of a failed OFF starts here.
            WriteRecord("ON");
            DeleteAnyway(files_.savedStock);
            DeleteAnyway(files_.customSavedStock);
            return kind;
        }
        if (kind == "saved copies removed") {
            if (!Exists(files_.savedStock) && !Exists(files_.customSavedStock))
                return "";
            DeleteAnyway(files_.savedStock);
            DeleteAnyway(files_.customSavedStock);
            return kind;
        }
        if (kind == "0-byte msconfig.cfg" || kind == "0-byte amsconfig.cfg" ||
            kind == "0-byte customization's amsconfig.cfg") {
            // A crashed editor or a full disk.
            const std::wstring path = kind == "0-byte msconfig.cfg"    ? files_.msConfig
                                      : kind == "0-byte amsconfig.cfg" ? files_.savedStock
                                                                       : files_.customSavedStock;
            if (!Exists(path) || VersionOf(path) == kEmpty)
                return "";
            Write(path, "");
            return kind;
        }
        if (kind == "a killed run's temporary files") {
            // What a run ended in the middle of a copy leaves: a part of a copy, and
            // msconfig.cfg moved aside by a replace that did not finish.
            const std::wstring folder = std::bernoulli_distribution(0.5)(random_) ? cadFolder_ : zorvConfig_;
            wchar_t name[32];
            swprintf(name, 32, L"zrv%X.tmp", std::uniform_int_distribution<unsigned>(0, 0xFFFF)(random_));
            const std::string part = Read(files_.customConfig);
            Write(folder + L"\\" + name, part.substr(0, part.size() / 2));
            if (Exists(files_.msConfig) && std::bernoulli_distribution(0.5)(random_))
                MoveFileW(files_.msConfig.c_str(), AsideOf(files_.msConfig).c_str());
            return kind;
        }
        return "";
    }

    void NewStock(int version) {
        stock_ = version;
        stockVersions_.insert(version);
    }

    // An outside fault during one press; the repair ends it after the press.
    // One branch per kind of fault, each short: the kinds read best as one list.
    // NOLINTNEXTLINE(readability-function-cognitive-complexity)
    Repair Injure(const std::string& kind, const std::string& button) {
        if (kind == "missing source") {
            const auto sources = button == "ON" ? Existing({files_.msConfig, files_.customConfig})
                                                : Existing({files_.savedStock, files_.customSavedStock});
            return sources.empty() ? nullptr : MoveAway(Pick(sources));
        }
        if (kind == "missing destination folder")
            return MoveAway(zorvConfig_);
        if (kind == "read-only destination" || kind == "read-only source") {
            const auto targets =
                kind == "read-only source"
                    ? Existing({button == "ON" ? files_.customConfig : files_.savedStock})
                    : Existing({files_.msConfig, files_.savedStock, files_.customSavedStock});
            if (targets.empty())
                return nullptr;
            const std::wstring target = Pick(targets);
            AddAttribute(target, FILE_ATTRIBUTE_READONLY);
            return [target] { RemoveAttribute(target, FILE_ATTRIBUTE_READONLY); };
        }
        if (kind == "destination held open") {
            const auto targets = Existing({files_.msConfig, files_.savedStock, files_.customSavedStock});
            if (targets.empty())
                return nullptr;
            HANDLE held =
                CreateFileW(Pick(targets).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (held == INVALID_HANDLE_VALUE)
                return nullptr;
            return [held] { CloseHandle(held); };
        }
        if (kind == "destination held for a moment") {
            // As a scanner or a backup agent does: others may read it, but not replace it.
            const auto targets = button == "ON"
                                     ? Existing({files_.msConfig, files_.savedStock, files_.customSavedStock})
                                     : Existing({files_.msConfig});
            if (targets.empty())
                return nullptr;
            auto hold = std::make_shared<BriefFileHold>(Pick(targets), kBriefHoldMs, FILE_SHARE_READ);
            if (!hold->held())
                return nullptr;
            return [hold]() mutable { hold.reset(); };
        }
        if (kind == "settings file held for a moment") {
            if (!Exists(ini_))
                return nullptr;
            auto hold = std::make_shared<BriefFileHold>(ini_, kBriefHoldMs);
            if (!hold->held())
                return nullptr;
            return [hold]() mutable { hold.reset(); };
        }
        if (kind == "file held for a moment") {
            // As a scanner does: held without sharing, let go after 150 ms.
            const auto targets =
                Existing({files_.msConfig, files_.savedStock, files_.customSavedStock, files_.customConfig});
            if (targets.empty())
                return nullptr;
            auto hold = std::make_shared<BriefFileHold>(Pick(targets), kBriefHoldMs);
            if (!hold->held())
                return nullptr;
            return [hold]() mutable { hold.reset(); }; // waits for the release
        }
        if (kind == "disk full") {
            if (smallDisk_.empty())
                return nullptr;
            const std::wstring filler = smallDisk_ + L"\\filler.bin";
            HANDLE file = CreateFileW(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            const std::vector<char> block(4096, 'f');
            DWORD written = 0;
            while (WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr) &&
                   written)
                ;
            CloseHandle(file);
            return [filler] { DeleteFileW(filler.c_str()); };
        }
        if (kind == "settings folder missing")
            return MoveAway(settingsFolder_);
        if (kind == "settings file read-only" || kind == "settings file hidden") {
            if (!Exists(ini_))
                return nullptr;
            const DWORD attribute =
                kind == "settings file hidden" ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_READONLY;
            AddAttribute(ini_, attribute);
            if (!HasAttribute(ini_, attribute)) {
                figures_.notCovered[kind] = "the file system keeps no such attribute here";
                return nullptr;
            }
            const std::wstring ini = ini_;
            return [ini, attribute] { RemoveAttribute(ini, attribute); };
        }
        if (kind == "backup folder blocked by a file") {
            // The backup folder cannot be made or written: a file has its name.
            const std::wstring folder = files_.backupFolder;
            Repair putBack = Exists(folder) ? MoveAway(folder) : Repair([] {});
            if (!putBack || !Write(folder, "not a folder"))
                return putBack;
            return [folder, putBack] {
                DeleteAnyway(folder);
                putBack();
            };
        }
        if (kind == "0-byte KVmsconfig.cfg") {
            // The customization's deployment puts its file back; the program never writes it.
            const std::string bytes = Read(files_.customConfig);
            if (VersionOf(files_.customConfig) <= kEmpty)
                return nullptr;
            Write(files_.customConfig, "");
            const std::wstring path = files_.customConfig;
            return [path, bytes] { Write(path, bytes); };
        }
        return nullptr;
    }

    std::string Name(int version) const {
        switch (version) {
        case kNoFile:
            return "absent";
        case kUnknownBytes:
            return "unknown";
        case kNotReadable:
            return "unreadable";
        default:
            return "v" + std::to_string(version);
        }
    }

    // What a version is, in the words of the status it gives.
    std::string Kind(int version) const {
        if (version == kEmpty)
            return "empty";
        if (version < kEmpty)
            return Name(version);
        if (version == custom_)
            return "customization";
        if (releases_.count(version))
            return "earlier customization";
        if (stockVersions_.count(version))
            return version == stock_ ? "stock" : "older stock";
        return "edited customization";
    }

    // Under the weak persistence model a violation is only reported, apart.
    void Violation(const std::string& invariant, const std::string& what) {
        // Replacing a file that a reader holds open takes two renames, and a cut between them
        // leaves msconfig.cfg missing until the next press puts it back: counted apart.
        if (readerHeld_ && invariant == kCrashInvariant) {
            if (figures_.heldMissing++ == 0)
                figures_.heldFirstExample = stepText_ + ": " + what;
            return;
        }
        auto& counts = weakModel_ ? figures_.weakViolations : figures_.violations;
        if (counts[invariant]++ == 0) {
            auto& first = weakModel_ ? figures_.weakFirstExample : figures_.firstExample;
            first[invariant] = "step " + std::to_string(figures_.steps) + " (" + stepText_ +
                               "; before: " + versionsBefore_ + "): " + what;
        }
    }

    std::string DescribeVersions() const {
        return "ms=" + Name(VersionOf(files_.msConfig)) + " saved=" + Name(VersionOf(files_.savedStock)) +
               " zorv-saved=" + Name(VersionOf(files_.customSavedStock)) +
               " kv=" + Name(VersionOf(files_.customConfig)) + " stock=" + Name(stock_) +
               " record=" + RawRecord(ini_);
    }

    // What is known before a press, to judge it after.
    struct Before {
        std::string record;
        std::vector<int> files; // the four files' versions
        std::string ini;
        bool stockPresent = false;
        int saved = kNoFile, ms = kNoFile;
        int msAside = kNoFile; // msconfig.cfg as a killed run moved it aside
        std::set<int> held;
        std::map<std::wstring, std::map<std::wstring, Stamp>> stamps; // by folder
        size_t backups = 0;
    };

    std::vector<int> FileVersions() const {
        std::vector<int> versions;
        for (const std::wstring& path : FourFiles())
            versions.push_back(VersionOf(path));
        return versions;
    }

    Before Observe() {
        Before before;
        before.record = RawRecord(ini_);
        before.files = FileVersions();
        before.ini = Read(ini_);
        before.stockPresent = StockPresent();
        before.saved = VersionOf(files_.savedStock);
        before.ms = VersionOf(files_.msConfig);
        before.msAside = VersionOf(AsideOf(files_.msConfig));
        before.held = Held();
        for (const std::wstring& folder : CopiedInto())
            before.stamps[folder] = Stamps(folder);
        before.backups = Backups().size();
        versionsBefore_ = DescribeVersions();
        return before;
    }

    std::string PickEvent(const std::vector<std::string>& events, double chance) {
        if (!std::bernoulli_distribution(chance)(random_))
            return "";
        std::string event = Happen(Pick(events));
        if (!event.empty())
            ++figures_.faults[event];
        return event;
    }

    // What a state is, in the words of the status each file gives: the record, the four
    // files, leftovers of a killed run, and whether a kept backup is a way out.
    std::string StateClass() {
        std::string key = RawRecord(ini_);
        for (const std::wstring& path : FourFiles())
            key += "|" + Kind(VersionOf(path));
        for (const std::wstring& temp : ProgramTemps()) {
            const std::wstring name = fs::path(temp).filename().wstring();
            key +=
                "|" + std::string(IsAside(name) ? Narrow(name) + " " + Kind(VersionOf(temp)) : "temporary");
        }
        if (HasAWayOut())
            key += "|a way out";
        return key;
    }

    std::vector<std::wstring> Roots() const { return {cadFolder_, zorvConfig_, settingsFolder_}; }

    // Files rewritten behind the caches' back within one tick of the clock look unchanged.
    void ForgetVersions() {
        versionCache_.clear();
        backupVersions_.clear();
    }

    // The calls a press makes, recorded. With Way::ReaderHolds, msconfig.cfg is held open through
    // the press by a reader that shares everything, as a virus scanner holds it; with
    // Way::RenameRefused, the user may write msconfig.cfg but not rename it. False when there is no
    // msconfig.cfg to hold.
    bool RecordPress(const std::string& button, Way way, std::vector<DiskCall>& calls) {
        // Opened before the recorder, which would take the reader's open for the press's.
        const ScopedFile reader(way == Way::ReaderHolds
                                    ? CreateFileW(files_.msConfig.c_str(), GENERIC_READ,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                  nullptr, OPEN_EXISTING, 0, nullptr)
                                    : INVALID_HANDLE_VALUE);
        if (way == Way::ReaderHolds && !reader)
            return false;
        std::unique_ptr<RenameRefused> refused;
        if (way == Way::RenameRefused)
            refused = std::make_unique<RenameRefused>(files_.msConfig);
        {
            const DiskCallRecorder recorder;
            PressInProcess(files_, button);
            calls = recorder.Calls();
        }
        return true;
    }

    // One press recorded; then every crash state of it, each checked as the moment of the power
    // cut and as the start of the next run: under both models, or, with msconfig.cfg held by a
    // reader (the press then replaces the file itself) or not to be renamed by the user (the
    // press writes into it), under the NTFS model alone.
    void ExploreCrashes(const std::string& button, const std::string& event, Way way = Way::Plain) {
        const DiskImage start = DiskImage::Read(Roots());
        const Before before = Observe();
        const int stock = stock_;
        const std::set<int> stockVersions = stockVersions_;
        const std::set<int> remembered = remembered_;
        std::vector<DiskCall> calls;
        if (!RecordPress(button, way, calls))
            return;
        readerHeld_ = way == Way::ReaderHolds;
        inPlace_ = way == Way::RenameRefused;
        const DiskImage end = DiskImage::Read(Roots());
        ++figures_.crashPresses;
        figures_.crashCalls += calls.size();
        const std::string pressed = (event.empty() ? "" : event + ", then ") +
                                    (readerHeld_ ? "msconfig.cfg held by a reader sharing deletion, " : "") +
                                    (inPlace_ ? "msconfig.cfg not to be renamed by the user, " : "") +
                                    "press " + button;
        const std::vector<PersistenceModel> models =
            way != Way::Plain ? std::vector<PersistenceModel>{PersistenceModel::Ntfs}
                              : std::vector<PersistenceModel>{PersistenceModel::Ntfs, PersistenceModel::Weak};
        for (const PersistenceModel model : models) {
            weakModel_ = model == PersistenceModel::Weak;
            for (const CrashState& crash : CrashStates(start, calls, model)) {
                CheckCrashState(crash, pressed, crash.calls == calls.size() ? &end : nullptr, before);
                stock_ = stock;
                stockVersions_ = stockVersions;
                remembered_ = remembered;
            }
        }
        weakModel_ = false;
        readerHeld_ = false;
        inPlace_ = false;
        start.Write(Roots());
        ForgetVersions();
        versionsBefore_ = DescribeVersions();
    }

    // One crash state of a press, counted and checked; done is what the press left, for a state
    // after its last call.
    void CheckCrashState(const CrashState& crash, const std::string& pressed, const DiskImage* done,
                         const Before& before) {
        ++(weakModel_    ? figures_.weakCrashStates
           : readerHeld_ ? figures_.heldCrashStates
           : inPlace_    ? figures_.inPlaceCrashStates
                         : figures_.crashStates);
        stepText_ = pressed + ", power cut " + crash.how;
        if (done)
            if (const std::string differs = FirstDifference(crash.disk, *done); !differs.empty())
                Violation(kDoneInvariant, differs);
        crash.disk.Write(Roots());
        ForgetVersions();
        if (inPlace_) {
            // A copy written into msconfig.cfg is not whole against a power cut: its old bytes are
            // kept whole first, and the next press's clear-up puts them back before anything else.
            // The cut is judged from there.
            const std::vector<std::wstring> leftovers = folder_recovery::Leftovers(files_);
            if (std::any_of(leftovers.begin(), leftovers.end(),
                            [](const std::wstring& path) {
                                return file_replace::TemporaryNames::IsKeep(
                                    fs::path(path).filename().wstring());
                            }) &&
                figures_.inPlaceKept++ == 0)
                figures_.inPlaceFirstExample = stepText_;
            folder_recovery::RecoverFolders(files_);
            ForgetVersions();
        }
        CheckCrash(before);
    }

    // Where a state after the last call differs from what the press left, the program's own
    // temporary files aside (a removal of one that a power cut undoes is cleared by the next
    // press); empty when nowhere.
    static std::string FirstDifference(const DiskImage& cut, const DiskImage& done) {
        const auto ours = [](const DiskImage::File& file) {
            return IsProgramTemp(fs::path(file.path).filename().wstring());
        };
        for (const auto& [key, file] : done.files) {
            const auto found = cut.files.find(key);
            if (ours(file))
                continue;
            if (found == cut.files.end())
                return Narrow(file.path) + " is missing";
            if (!(found->second == file))
                return Narrow(file.path) + " is not as the press left it";
        }
        for (const auto& [key, file] : cut.files)
            if (!done.files.count(key) && !ours(file))
                return Narrow(file.path) + " is there, and the press had removed it";
        return cut.folders == done.folders ? "" : "the folders differ";
    }

    // At the power cut: MicroStation's file whole, the stock file and every version kept. Then
    // the next start and its press, checked as any press is; and both ways still open.
    void CheckCrash(const Before& before) {
        // Missing or empty only where it was so before the press (a killed run moved it aside,
        // a crashed editor emptied it): the press puts that right, not the moment of the cut.
        const int ms = VersionOf(files_.msConfig);
        if (ms == kUnknownBytes || ms == kNotReadable || (ms == kNoFile && before.ms != kNoFile) ||
            (ms == kEmpty && before.ms != kEmpty && before.ms != kNoFile))
            Violation(kCrashInvariant, "msconfig.cfg is " + (ms == kEmpty ? "empty" : Name(ms)));
        CheckStock(before);
        CheckWhole();
        CheckKept(before);
        CheckReadOnly();
        CheckReleases(before);
        const DiskImage crashed = DiskImage::Read(Roots());
        const std::string cut = stepText_;
        for (const std::string& next : driver_.Offered()) {
            const Before atCut = Observe();
            stepText_ = cut + ", then the next start's " + next;
            const std::set<int> remembered = remembered_;
            Check(next, PressInProcess(files_, next), atCut);
            remembered_ = remembered;
            crashed.Write(Roots());
            ForgetVersions();
        }
        stepText_ = cut;
        versionsBefore_ = DescribeVersions();
        CheckReach();
    }

    void Step() {
        ++figures_.steps;
        // Outside events between two runs of the program, that stay.
        // Outside faults during one press, that pass.
        static const std::vector<std::string> kFaults = {"missing source",
                                                         "missing destination folder",
                                                         "read-only destination",
                                                         "destination held open",
                                                         "file held for a moment",
                                                         "destination held for a moment",
                                                         "settings file held for a moment",
                                                         "read-only source",
                                                         "disk full",
                                                         "settings folder missing",
                                                         "settings file read-only",
                                                         "settings file hidden",
                                                         "0-byte KVmsconfig.cfg",
                                                         "backup folder blocked by a file"};

        const std::string event = PickEvent(kOutsideEvents, 0.12);

        // What the window offers at this start.
        std::vector<std::string> buttons = driver_.Offered();
        buttons.insert(buttons.end(), {"Exit", "close box"});
        const std::string button = Pick(buttons);
        // Taken before any fault, which may hide or lock a file.
        const Before before = Observe();

        std::string fault;
        Repair repair;
        std::unique_ptr<DiskState> unfaulted;
        if (std::bernoulli_distribution(0.6)(random_)) {
            fault = Pick(kFaults);
            if (IsBriefHold(fault))
                unfaulted = std::make_unique<DiskState>(Snapshot());
            repair = Injure(fault, button);
            if (repair)
                ++figures_.faults[fault];
            else
                fault.clear();
        }
        stepText_ = (event.empty() ? "" : event + ", then ") + "press " + button +
                    (fault.empty() ? "" : ", fault: " + fault);
        ++figures_.presses[button];

        const PressEnd outcome = driver_.Press(button);
        if (repair)
            repair();
        Check(button, outcome, before);
        // A hold that ends within the wait must not cost the user the switch: the same press
        // without it, from the same files, must fail too.
        if (IsBriefHold(fault) && outcome == PressEnd::ErrorReported) {
            const DiskState after = Snapshot();
            Restore(*unfaulted);
            const bool failsAnyway = PressInProcess(files_, button) == PressEnd::ErrorReported;
            Restore(after);
            if (!failsAnyway)
                Violation("(h) a brief hold is waited out", "an error was reported");
        }
        CheckReach();
    }

    // A press through the real program that is ended at a random moment of the switch.
    void KillStep(KillDriver& driver) {
        ++figures_.steps;
        static const std::vector<std::string> kEvents = {"msconfig.cfg edited by hand",
                                                         "msconfig.cfg edited by hand, settings file deleted",
                                                         "MicroStation rewrote msconfig.cfg",
                                                         "record ON, no saved copy",
                                                         "saved copies removed",
                                                         "0-byte msconfig.cfg"};
        const std::string event = PickEvent(kEvents, 0.15);
        std::vector<std::string> offered = driver.Offered();
        if (offered.empty()) {
            driver.Press("Exit");
            Violation("(g) ON and OFF within two presses",
                      "the window offered no switch (" + driver.WhyNothingOffered() + ")");
            return;
        }
        const std::string button = Pick(offered);
        const Before before = Observe();
        const double delay = std::uniform_real_distribution<double>(0, figures_.switchMs[button])(random_);
        stepText_ = (event.empty() ? "" : event + ", then ") + "press " + button + ", killed after " +
                    std::to_string(static_cast<int>(delay)) + " ms";
        ++figures_.presses[button];
        if (!driver.PressAndKill(button, delay)) {
            ++figures_.killMoments[kKillTooLate];
            ++figures_.completedPresses;
            Check(button, PressEnd::Switched, before);
            CheckReach();
            return;
        }
        ++figures_.kills;
        ++figures_.killMoments[KillMoment(before)];
        if (driver.LastKillEndMs() > kSlowKillEndMs)
            ++figures_.killsSlowToEnd;

        // At once: the stock file, whole files, no version lost, both states reachable.
        CheckStock(before);
        CheckWhole();
        CheckKept(before);
        CheckReadOnly();
        const bool customInstalled = VersionOf(files_.msConfig) == custom_;
        if ((RawRecord(ini_) == "ON") != customInstalled)
            ++figures_.killsOutOfStep;
        CheckReach();
    }

    std::string KillMoment(const Before& before) const {
        for (const std::wstring& folder : CopiedInto()) {
            const auto& was = before.stamps.at(folder);
            for (const auto& [name, stamp] : Stamps(folder)) {
                const auto old = was.find(name);
                if (IsProgramTemp(name) && (old == was.end() || old->second != stamp))
                    return kKillDuringCopy;
            }
        }
        if (VersionOf(files_.msConfig) != before.ms)
            return kKillAfterSwitch; // msconfig.cfg is replaced last
        if (FileVersions() != before.files)
            return kKillBetweenCopies;
        return Read(ini_) == before.ini ? kKillBeforeRecord : kKillBeforeCopy;
    }

    void CompletedPress(const std::string& button) {
        ++figures_.steps;
        const Before before = Observe();
        stepText_ = "press " + button;
        ++figures_.presses[button];
        ++figures_.completedPresses;
        const PressEnd outcome = driver_.Press(button);
        Check(button, outcome, before);
        CheckReach();
    }

    // One of the three files holds a stock version: the newest, or an older one that a switch
    // put back (the newer one is then in a backup).
    bool StockPresent() const {
        const std::wstring paths[] = {files_.msConfig, files_.savedStock, files_.customSavedStock};
        return std::any_of(std::begin(paths), std::end(paths), [this](const std::wstring& path) {
            return stockVersions_.count(VersionOf(path)) > 0;
        });
    }

    void CheckStock(const Before& before) {
        const int ms = VersionOf(files_.msConfig);
        const int saved = VersionOf(files_.savedStock);
        if (saved != before.saved && saved > kEmpty && !IsKnownRelease(saved)) {
            // ON saves msconfig.cfg as the stock file whenever it is not the customization's.
            // A hand edit that no program can tell from a new stock file (the record missing
            // or out of step) is then the stock file; what it replaced is in a backup: (f).
            NewStock(saved);
        } else if (before.stockPresent && !StockPresent()) {
            Violation("(a) stock configuration kept", "no file holds a stock version any more");
            // Go on checking from what the program now keeps as the stock file.
            NewStock(ms == custom_ && saved >= kEmpty ? saved : ms);
        }
    }

    void CheckWhole() {
        for (const std::wstring& path : FourFiles()) {
            const int version = VersionOf(path);
            if (version == kUnknownBytes || version == kNotReadable)
                Violation("(b) every file one whole known version",
                          Narrow(path) + " holds " + Name(version) + " bytes");
        }
        for (const auto& [name, version] : Backups())
            if (version <= kEmpty)
                Violation("(b) every file one whole known version",
                          "backup " + Narrow(name) + " holds " +
                              (version == kEmpty ? "nothing" : Name(version)));
    }

    void CheckKept(const Before& before) {
        const std::set<int> held = Held();
        for (int version : before.held)
            if (!held.count(version))
                Violation("(f) no version lost, none kept twice",
                          Name(version) + " (" + Kind(version) + ") is held by no file and no backup");
        std::map<int, int> copies;
        for (const auto& [name, version] : Backups())
            if (++copies[version] == 2)
                Violation("(f) no version lost, none kept twice", Name(version) + " is kept twice");
    }

    void CheckReadOnly() {
        for (const std::wstring& path : {files_.msConfig, files_.savedStock, files_.customSavedStock})
            if (HasAttribute(path, FILE_ATTRIBUTE_READONLY))
                Violation("(e) no file left read-only", Narrow(path) + " is read-only");
    }

    // No stray file anywhere; the program's own temporary files only where this press did not
    // copy (the next press that copies there removes them), and never new ones.
    // Every folder against what it may hold, in one pass, as the invariant is stated.
    // NOLINTNEXTLINE(readability-function-cognitive-complexity)
    void CheckTemporaries(const Before& before) {
        const std::set<std::wstring> expected = {L"msconfig.cfg", L"amsconfig.cfg", L"kvmsconfig.cfg",
                                                 L"zorvbridge.ini", L"customizations.sha256"};
        for (const std::wstring& folder : CopiedInto()) {
            const auto& was = before.stamps.at(folder);
            const auto now = Stamps(folder);
            bool copiedInto = false;
            // The program never writes KVmsconfig.cfg; a fault may.
            for (const auto& [name, stamp] : now)
                if (!IsProgramTemp(name) && Lower(name) != L"kvmsconfig.cfg" &&
                    (!was.count(name) || was.at(name) != stamp))
                    copiedInto = true;
            for (const auto& [name, stamp] : was)
                if (!IsProgramTemp(name) && !now.count(name))
                    copiedInto = true;
            for (const auto& [name, stamp] : now) {
                if (expected.count(Lower(name)) || (folder == files_.backupFolder && IsBackupName(name)))
                    continue;
                if (!IsProgramTemp(name))
                    Violation("(c) no temporary file left", Narrow(folder + L"\\" + name) + " was left");
                else if (copiedInto || !was.count(name))
                    Violation(
                        "(c) no temporary file left",
                        Narrow(folder + L"\\" + name) + " was left" +
                            (was.count(name) ? " by a killed run, after a press that copied there" : ""));
            }
        }
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(settingsFolder_, ignored)) {
            const std::wstring name = Lower(entry.path().filename().wstring());
            if (!expected.count(name) && name != L"graphics" &&
                Lower(entry.path().wstring()) != Lower(files_.backupFolder))
                Violation("(c) no temporary file left", Narrow(entry.path().wstring()) + " was left");
        }
    }

    void Check(const std::string& button, PressEnd outcome, const Before& before) {
        if (outcome == PressEnd::Switched)
            CheckStock(before);
        CheckWhole();
        CheckTemporaries(before);

        const int ms = VersionOf(files_.msConfig);
        const std::string record = RawRecord(ini_);
        if (outcome == PressEnd::Nothing) {
            if (FileVersions() != before.files || Read(ini_) != before.ini)
                Violation("(d) record and files tell the truth", button + " changed something on disk");
        } else if (outcome == PressEnd::Switched) {
            const bool customInstalled = ms > kEmpty && ms == VersionOf(files_.customConfig);
            if ((record == "ON") != customInstalled)
                Violation("(d) record and files tell the truth",
                          "record says " + record +
                              (customInstalled ? " over the customization" : " over " + Kind(ms)));
        } else {
            ++figures_.errorReports;
            // OFF with no stock copy over the customization records ON where there was no
            // record: the truth, which the next start shows.
            const bool madeTrue = record == "ON" && ms == custom_ && before.record == "<no file>";
            if (record != before.record && !madeTrue)
                Violation("(d) record and files tell the truth",
                          "record changed from " + before.record + " to " + record);
            // A press first puts back what a killed run moved aside.
            const bool putBack = before.ms == kNoFile && ms == before.msAside;
            if (ms != before.ms && !putBack)
                Violation("(d) record and files tell the truth", "msconfig.cfg changed in a failed press");
        }
        CheckReadOnly();
        CheckKept(before);
        CheckReleases(before);
        if (button == "OFF" && outcome == PressEnd::Switched && remembered_.count(ms) && ms != before.ms)
            Violation(kReleaseInvariant,
                      "OFF put back " + Name(ms) + ", an earlier release it had put in place");
        NoteThePress(button, outcome);
        if (Backups().size() > before.backups)
            ++figures_.backupsKept;
    }

    // A release that a press put in place is remembered: the settings file holds it from then on.
    void NoteThePress(const std::string& button, PressEnd outcome) {
        if (button == "ON" && outcome == PressEnd::Switched && VersionOf(files_.msConfig) == custom_)
            remembered_.insert(custom_);
    }

    // The customization's file, or a release the program remembers having put in place: what it
    // can tell from a stock file. An earlier release it never put in place (a seat it never
    // switched, or set up by hand) it cannot tell from a hand edit, and neither does the model.
    bool IsKnownRelease(int version) const { return version == custom_ || remembered_.count(version) > 0; }

    // (k): no saved stock copy comes to hold a release the program put in place.
    void CheckReleases(const Before& before) {
        const int saved[] = {VersionOf(files_.savedStock), VersionOf(files_.customSavedStock)};
        const int was[] = {before.saved, before.files[2]};
        for (int i = 0; i < 2; ++i)
            if (saved[i] != was[i] && remembered_.count(saved[i]))
                Violation(kReleaseInvariant,
                          std::string(i ? "the customization's amsconfig.cfg" : "amsconfig.cfg") +
                              " now holds " + Name(saved[i]) + ", a release put in place");
    }

    // Where the user stands: ON when the record says so over the customization's bytes, OFF
    // when the record is not ON over a stock version. A hand edit of the customization's file
    // that the program, unable to tell, took for the stock file counts as one (what it
    // replaced is in a backup: (f)).
    void Reached(bool& on, bool& off) const {
        const bool recordOn = RawRecord(ini_) == "ON";
        const int ms = VersionOf(files_.msConfig);
        on = on || (recordOn && ms == custom_ && VersionOf(files_.customConfig) == custom_);
        off = off || (!recordOn && ms > kEmpty && !IsKnownRelease(ms));
    }

    // (g): from a copy of the disk, the presses the window offers, one and two deep; then the
    // disk is put back exactly.
    // The presses one and two deep, then the report of what was not reached, as the invariant
    // is stated.
    // NOLINTNEXTLINE(readability-function-cognitive-complexity)
    void CheckReach() {
        bool on = false;
        bool off = false;
        Reached(on, off);
        // The answer depends only on the files and the record, which repeat often: each state
        // is tried once.
        std::string key = RawRecord(ini_) + "|" + std::to_string(GetFileAttributesW(ini_.c_str()));
        for (const std::wstring& path : FourFiles())
            key += "|" + Name(VersionOf(path)) + " " + Kind(VersionOf(path));
        for (const std::wstring& temp : ProgramTemps())
            key += "|" + Narrow(temp) + " " + Name(VersionOf(temp));
        // A kept backup can be the way out of a state the four files alone would lock.
        if (HasAWayOut())
            key += "|a way out";
        if (const auto known = reach_.find(key); known != reach_.end()) {
            on = known->second.first;
            off = known->second.second;
        } else if (!(on && off)) {
            const DiskState start = Snapshot();
            for (const std::string& first : OfferedByWindow(ini_)) {
                if (on && off)
                    break;
                PressInProcess(files_, first);
                Reached(on, off);
                if (!(on && off)) {
                    const DiskState middle = Snapshot();
                    for (const std::string& second : OfferedByWindow(ini_)) {
                        if (on && off)
                            break;
                        PressInProcess(files_, second);
                        Reached(on, off);
                        Restore(middle);
                    }
                }
                Restore(start);
            }
        }
        reach_[key] = {on, off};
        if (on && off)
            return;
        const std::string lost = on ? "not OFF" : off ? "not ON" : "neither ON nor OFF";
        std::string state = "record " + RawRecord(ini_);
        bool fileMissing = false;
        const std::pair<const char*, std::wstring> files[] = {
            {"msconfig.cfg", files_.msConfig},
            {"amsconfig.cfg", files_.savedStock},
            {"customization's amsconfig.cfg", files_.customSavedStock},
            {"KVmsconfig.cfg", files_.customConfig}};
        for (const auto& [name, path] : files) {
            const int version = VersionOf(path);
            fileMissing = fileMissing || version == kNoFile || version == kEmpty || version == kNotReadable;
            state += std::string(", ") + name + " " + Kind(version);
        }
        for (const std::wstring& temp : ProgramTemps())
            if (IsAside(fs::path(temp).filename().wstring()))
                state += ", " + Narrow(fs::path(temp).filename().wstring()) + " " + Kind(VersionOf(temp));
        if (fileMissing && !HasAWayOut())
            ++figures_.unreachable[state + ": " + lost];
        else
            Violation("(g) ON and OFF within two presses", lost + " from " + state);
    }

    // States with a file missing, empty or unreadable from which the window still leads both
    // ways, and so count under (g): an empty msconfig.cfg with a stock copy saved (ON goes over
    // it, OFF brings the stock copy back), and the customization installed with no saved stock
    // copy but a kept backup of msconfig.cfg that is not the customization's (OFF puts it back).
    bool HasAWayOut() {
        const int ms = VersionOf(files_.msConfig);
        if (VersionOf(files_.customConfig) != custom_)
            return false;
        const auto isStock = [&](int version) { return version > kEmpty && !IsKnownRelease(version); };
        const bool stockSaved =
            isStock(VersionOf(files_.savedStock)) || isStock(VersionOf(files_.customSavedStock));
        if (ms == kEmpty)
            return stockSaved;
        if (ms != custom_ || stockSaved)
            return false;
        const std::map<std::wstring, int> backups = Backups();
        return std::any_of(backups.begin(), backups.end(),
                           [&](const std::pair<const std::wstring, int>& backup) {
                               return backup.first.rfind(L"msconfig.cfg.", 0) == 0 && isStock(backup.second);
                           });
    }

    std::mt19937 random_;
    PressDriver& driver_;
    std::wstring smallDisk_, cadFolder_, zorvConfig_, settingsFolder_, holding_, ini_;
    size_t versionBytes_;
    ConfigFiles files_;
    std::vector<std::string> versionNames_;
    std::unordered_map<size_t, int> byHash_;
    std::map<std::wstring, int> backupVersions_;
    std::map<int, std::string> bytesOf_ = {{kEmpty, ""}};
    mutable std::map<std::wstring, std::pair<Stamp, int>> versionCache_;
    int stock_ = 0, custom_ = 0;
    std::set<int> stockVersions_; // every version that was ever the stock file
    std::set<int> releases_;      // the customization's earlier releases
    std::set<int> remembered_;    // releases a press put in place, remembered in their file
    std::map<std::string, std::pair<bool, bool>> reach_; // state -> ON, OFF reachable
    std::string stepText_, versionsBefore_;
    bool weakModel_ = false;
    bool readerHeld_ = false; // the press explored had msconfig.cfg held by a reader
    bool inPlace_ = false;    // the press explored could not rename msconfig.cfg, and wrote into it
    CampaignFigures figures_;
};

} // namespace

ConfigFiles FilesOf(const CampaignLayout& layout) {
    ConfigFiles files;
    files.msConfig = layout.cadFolder + L"\\msconfig.cfg";
    files.savedStock = layout.cadFolder + L"\\amsconfig.cfg";
    files.customSavedStock = layout.zorvConfigFolder + L"\\amsconfig.cfg";
    files.customConfig = layout.zorvConfigFolder + L"\\KVmsconfig.cfg";
    files.backupFolder = layout.backupFolder;
    files.memoryFile = layout.settingsFolder + L"\\" + config_paths::kCustomizationMemoryName;
    return files;
}

PressEnd PressInProcess(const ConfigFiles& files, const std::string& button) {
    if (button != "ON" && button != "OFF")
        return PressEnd::Nothing;
    const bool on = button == "ON";
    const auto result = switch_press::RecordAndSwitch(on ? Module1::kStatusOn : Module1::kStatusOff,
                                                      on ? switch_plans::SwitchOn : switch_plans::SwitchOff,
                                                      files, switch_press::FrontEnd::Window);
    return switch_press::IsError(result.outcome) ? PressEnd::ErrorReported : PressEnd::Switched;
}

CampaignFigures RunCampaign(const CampaignLayout& layout, PressDriver& driver, std::uint32_t seed,
                            std::uint64_t steps) {
    Campaign campaign(layout, driver, seed);
    campaign.Run(steps);
    return campaign.figures();
}

CampaignFigures RunCrashCampaign(const CampaignLayout& layout, PressDriver& driver, std::uint32_t seed,
                                 std::uint64_t steps) {
    Campaign campaign(layout, driver, seed);
    campaign.RunCrashes(steps);
    return campaign.figures();
}

CampaignFigures RunKillCampaign(const CampaignLayout& layout, KillDriver& driver, std::uint32_t seed,
                                std::uint64_t kills) {
    Campaign campaign(layout, driver, seed);
    campaign.RunKills(driver, kills);
    return campaign.figures();
}
