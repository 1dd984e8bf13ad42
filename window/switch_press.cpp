#include "window/switch_press.h"

#include "common/error_text.h"
#include "startup/settings_file.h"

#include <utility>

namespace switch_press {

namespace {

// Puts the status record back as it was before the press, unless the press went through.
// The destructor does it on any way out that did not, an exception's included.
class RecordUndo {
  public:
    explicit RecordUndo(Module1::ProfileSnapshot before) : before_(std::move(before)) {}
    ~RecordUndo() {
        if (armed_)
            Restore();
    }
    RecordUndo(const RecordUndo&) = delete;
    RecordUndo& operator=(const RecordUndo&) = delete;

    // Puts the record back now: 0, or why it still holds the new setting.
    DWORD Undo() {
        armed_ = false;
        return Restore();
    }
    void Keep() { armed_ = false; }

  private:
    DWORD Restore() const {
        return Module1::RestoreProfileValue(Module1::kStatusSection, Module1::kStatusKey, before_);
    }

    Module1::ProfileSnapshot before_;
    bool armed_ = true;
};

} // namespace

PressResult RecordAndSwitch(const std::wstring& setting, SwitchPlan plan,
                            const config_switch::ConfigFiles& files,
                            const std::function<void()>& whenRecorded) {
    using namespace Module1;
    const ProfileSnapshot before = SnapshotProfileValue(kStatusSection, kStatusKey);
    LastWriteResult = WriteProfileValue(kStatusSection, kStatusKey, setting);
    if (LastWriteResult == 0)
        return {Outcome::NotRecorded, GetLastError(), std::nullopt};
    if (LastWriteResult < 0)
        return {Outcome::TooLong, 0, std::nullopt};

    RecordUndo undo(before);
    whenRecorded();
    if (auto failure = plan(files)) {
        // A failed plan leaves MicroStation's file as it was (each copy is whole or nothing,
        // and msconfig.cfg is replaced last), so the record goes back too and the next start
        // shows the status that matches the files.
        const DWORD restoreError = undo.Undo();
        return {Outcome::CopyFailed, failure->error, failure, restoreError};
    }
    undo.Keep();
    return {Outcome::Switched, 0, std::nullopt};
}

std::wstring DescribeCopyFailed(const PressResult& result, const std::wstring& setting) {
    std::wstring text = config_switch::DescribeCopyFailure(*result.failure) + L"\n\n";
    if (result.restoreError == 0)
        return text + L"The setting was left as it was.";
    return text +
           DescribeFailure(L"The setting could not be put back in the settings file\n" +
                               Module1::SettingsFilePath,
                           result.restoreError) +
           L"\n\nIt now says \"" + setting + L"\", and the next start will show that.";
}

} // namespace switch_press
