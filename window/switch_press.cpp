#include "window/switch_press.h"

#include "startup/settings_file.h"

namespace switch_press {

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

    whenRecorded();
    if (auto failure = plan(files)) {
        // A failed plan leaves MicroStation's file as it was (each copy is whole or nothing,
        // and msconfig.cfg is replaced last), so the record goes back too and the next start
        // shows the status that matches the files.
        RestoreProfileValue(kStatusSection, kStatusKey, before);
        return {Outcome::CopyFailed, failure->error, failure};
    }
    return {Outcome::Switched, 0, std::nullopt};
}

} // namespace switch_press
