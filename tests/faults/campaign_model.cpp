// The fault campaign's model: random presses with outside faults around them, and the
// invariants every step must keep. Who carries out a press is up to the PressDriver.
#include "campaign_model.h"

#include "support/brief_file_hold.h"

#include "window/config_switch.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace fs = std::filesystem;
using config_switch::ConfigFiles;

namespace {

constexpr char kAbsent[] = "<absent>";

// Well within the program's wait for a held file.
constexpr DWORD kBriefHoldMs = 150;

bool IsBriefHold(const std::string& fault) {
    return fault == "file held for a moment" || fault == "destination held for a moment" ||
           fault == "settings file held for a moment";
}

std::string Narrow(const std::wstring& text) {
    return fs::path(text).string();
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string Read(const std::wstring& path) {
    if (!Exists(path))
        return kAbsent;
    std::ifstream in(fs::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

// The status record as the profile functions see it, with "no file" and "no key" told apart.
std::string RawRecord(const std::wstring& ini) {
    if (!Exists(ini))
        return "<no file>";
    char value[4096] = {};
    GetPrivateProfileStringA("Configuration Status", "Status", "<no key>", value, sizeof(value),
                             Narrow(ini).c_str());
    return value;
}

class Campaign {
  public:
    Campaign(const CampaignLayout& layout, PressDriver& driver, std::uint32_t seed)
        : random_(seed), driver_(driver), smallDisk_(layout.smallDisk), zorvConfig_(layout.zorvConfigFolder),
          settingsFolder_(layout.settingsFolder), holding_(layout.holding) {
        for (const std::wstring& folder : {layout.cadFolder, zorvConfig_, settingsFolder_, holding_})
            fs::create_directories(folder);
        files_ = {layout.cadFolder + L"\\msconfig.cfg", layout.cadFolder + L"\\amsconfig.cfg",
                  zorvConfig_ + L"\\amsconfig.cfg", zorvConfig_ + L"\\KVmsconfig.cfg",
                  settingsFolder_ + L"\\Backup"};
        ini_ = settingsFolder_ + L"\\ZorvBridge.ini";

        stock_ = NewVersion("stock");
        Write(files_.msConfig, versions_[stock_]);
        custom_ = NewVersion("customization");
        Write(files_.customConfig, versions_[custom_]);
        if (smallDisk_.empty())
            figures_.notCovered["disk full"] = "no small file system to fill";
    }

    void Run(std::uint64_t steps) {
        for (std::uint64_t i = 0; i < steps; ++i)
            Step();
    }

    const CampaignFigures& figures() const { return figures_; }

  private:
    using Repair = std::function<void()>;

    int NewVersion(const std::string& name) {
        // Varied sizes and line ends, so a cut or mixed copy cannot pass for a whole one.
        std::string bytes =
            "# " + name + " configuration (campaign version " + std::to_string(versions_.size()) + ")\r\n";
        const size_t lines = std::uniform_int_distribution<size_t>(1, 200)(random_);
        for (size_t i = 0; i < lines; ++i)
            bytes += "VARIABLE_" + std::to_string(i) + " = " + name + (i % 7 ? "\r\n" : "\n");
        versions_.push_back(bytes);
        return static_cast<int>(versions_.size() - 1);
    }

    int VersionOf(const std::wstring& path) const {
        const std::string bytes = Read(path);
        for (size_t i = 0; i < versions_.size(); ++i)
            if (versions_[i] == bytes)
                return static_cast<int>(i);
        return bytes == kAbsent ? -1 : -2; // -2: bytes of no known version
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

    Repair Injure(const std::string& kind, const std::string& button) {
        if (kind == "missing source") {
            const auto sources = button == "ON" ? Existing({files_.msConfig, files_.customConfig})
                                                : Existing({files_.savedStock});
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
        if (kind == "settings file deleted") {
            if (!Exists(ini_))
                return nullptr;
            DeleteFileW(ini_.c_str());
            return [] {};
        }
        if (kind == "msconfig.cfg edited by hand") {
            if (!Exists(files_.msConfig))
                return nullptr;
            // Edited while it was the stock file, the edit is the new stock configuration.
            const bool wasStock = VersionOf(files_.msConfig) == stock_;
            const int edit = NewVersion("hand-edited");
            Write(files_.msConfig, versions_[edit]);
            if (wasStock)
                stock_ = edit;
            editedSinceSwitch_ = true;
            return [] {};
        }
        return nullptr;
    }

    std::string Name(int version) const {
        return version == -1 ? "absent" : version == -2 ? "unknown" : "v" + std::to_string(version);
    }

    void Violation(const std::string& invariant, const std::string& what) {
        if (figures_.violations[invariant]++ == 0)
            figures_.firstExample[invariant] = "step " + std::to_string(figures_.steps) + " (" + stepText_ +
                                               "; before: " + versionsBefore_ + "): " + what;
    }

    void Step() {
        ++figures_.steps;
        // Outside events between two runs of the program, that stay.
        static const std::vector<std::string> kEvents = {"settings file deleted",
                                                         "msconfig.cfg edited by hand"};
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
                                                         "settings file hidden"};

        std::string event;
        if (std::bernoulli_distribution(0.08)(random_)) {
            event = Pick(kEvents);
            if (Injure(event, ""))
                ++figures_.faults[event];
            else
                event.clear();
        }

        // What the window offers at this start.
        std::vector<std::string> buttons = driver_.Offered();
        const bool firstChoice = std::count(buttons.begin(), buttons.end(), "ON") &&
                                 std::count(buttons.begin(), buttons.end(), "OFF");
        buttons.insert(buttons.end(), {"Exit", "close box"});
        const std::string button = Pick(buttons);
        // Without a record and after a hand edit, no program can tell a new stock file from an
        // edited customization: whatever it keeps, one reading of the files loses the other.
        ambiguous_ = firstChoice && editedSinceSwitch_;
        const bool stockBefore = StockPresent();
        savedBefore_ = VersionOf(files_.savedStock);
        msVersionBefore_ = VersionOf(files_.msConfig);

        // Taken before any fault, which may hide or lock a file.
        const std::string recordBefore = RawRecord(ini_);
        const std::string msBefore = Read(files_.msConfig);
        const std::string allBefore = msBefore + Read(files_.savedStock) + Read(files_.customSavedStock) +
                                      Read(files_.customConfig) + Read(ini_);
        versionsBefore_ = "ms=" + Name(VersionOf(files_.msConfig)) +
                          " saved=" + Name(VersionOf(files_.savedStock)) +
                          " zorv-saved=" + Name(VersionOf(files_.customSavedStock)) +
                          " stock=" + Name(stock_) + " record=" + recordBefore;

        std::string fault;
        Repair repair;
        if (std::bernoulli_distribution(0.6)(random_)) {
            fault = Pick(kFaults);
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
        if (outcome == PressEnd::Switched)
            editedSinceSwitch_ = false;
        Check(button, outcome, recordBefore, msBefore, allBefore, stockBefore);
        // A hold that ends within the wait must not cost the user the switch. Only OFF without
        // a saved stock file fails without any fault.
        const bool failsAnyway = button == "OFF" && savedBefore_ == -1;
        if (IsBriefHold(fault) && outcome == PressEnd::ErrorReported && !failsAnyway)
            Violation("(f) a brief hold is waited out", "an error was reported");
    }

    bool StockPresent() const {
        return VersionOf(files_.msConfig) == stock_ || VersionOf(files_.savedStock) == stock_ ||
               VersionOf(files_.customSavedStock) == stock_;
    }

    void Check(const std::string& button, PressEnd outcome, const std::string& recordBefore,
               const std::string& msBefore, const std::string& allBefore, bool stockBefore) {
        const int ms = VersionOf(files_.msConfig);
        const int saved = VersionOf(files_.savedStock);
        if (ambiguous_ && saved != savedBefore_ && saved == msVersionBefore_) {
            // Without a record the program took the edited msconfig.cfg for the stock file and
            // saved it; from here the model takes it for the stock file too.
            ++figures_.ambiguousLosses;
            stock_ = saved;
        } else if (stockBefore && !StockPresent()) {
            if (ambiguous_)
                ++figures_.ambiguousLosses;
            else
                Violation("(a) stock configuration kept", "no file holds the stock bytes any more");
            // Go on checking from what the program now keeps as the stock file.
            stock_ = ms == custom_ && saved >= 0 ? saved : ms;
        }

        for (const std::wstring& path :
             {files_.msConfig, files_.savedStock, files_.customSavedStock, files_.customConfig})
            if (VersionOf(path) == -2)
                Violation("(b) every file one whole known version", Narrow(path) + " holds unknown bytes");

        const std::set<std::wstring> expected = {L"msconfig.cfg",   L"amsconfig.cfg", L"KVmsconfig.cfg",
                                                 L"ZorvBridge.ini", L"Graphics",      L"Backup"};
        for (const std::wstring& folder :
             {fs::path(files_.msConfig).parent_path().wstring(), zorvConfig_, settingsFolder_}) {
            std::error_code ignored;
            for (auto& entry : fs::directory_iterator(folder, ignored))
                if (!expected.count(entry.path().filename().wstring()))
                    Violation("(c) no temporary file left", Narrow(entry.path().wstring()) + " was left");
        }

        const std::string record = RawRecord(ini_);
        if (outcome == PressEnd::Nothing) {
            const std::string allAfter = Read(files_.msConfig) + Read(files_.savedStock) +
                                         Read(files_.customSavedStock) + Read(files_.customConfig) +
                                         Read(ini_);
            if (allAfter != allBefore)
                Violation("(d) record and files tell the truth", button + " changed something on disk");
        } else if (outcome == PressEnd::Switched) {
            const bool customInstalled = ms >= 0 && ms == VersionOf(files_.customConfig);
            if ((record == "ON") != customInstalled)
                Violation("(d) record and files tell the truth",
                          "record says " + record +
                              (customInstalled ? " over the customization" : " over the stock file"));
        } else {
            ++figures_.errorReports;
            if (record != recordBefore)
                Violation("(d) record and files tell the truth",
                          "record changed from " + recordBefore + " to " + record);
            if (Read(files_.msConfig) != msBefore)
                Violation("(d) record and files tell the truth", "msconfig.cfg changed in a failed press");
        }

        for (const std::wstring& path : {files_.msConfig, files_.savedStock, files_.customSavedStock})
            if (HasAttribute(path, FILE_ATTRIBUTE_READONLY))
                Violation("(e) no file left read-only", Narrow(path) + " is read-only");
    }

    std::mt19937 random_;
    PressDriver& driver_;
    std::wstring smallDisk_, zorvConfig_, settingsFolder_, holding_, ini_;
    ConfigFiles files_;
    std::vector<std::string> versions_;
    int stock_ = 0, custom_ = 0;
    std::string stepText_, versionsBefore_;
    bool editedSinceSwitch_ = false, ambiguous_ = false;
    int savedBefore_ = -1, msVersionBefore_ = -1;
    CampaignFigures figures_;
};

} // namespace

CampaignFigures RunCampaign(const CampaignLayout& layout, PressDriver& driver, std::uint32_t seed,
                            std::uint64_t steps) {
    Campaign campaign(layout, driver, seed);
    campaign.Run(steps);
    return campaign.figures();
}
