#include "window/config_switch.h"

#include "common/error_text.h"
#include "common/file_replace.h"
#include "common/scoped_win.h"

namespace config_switch {

namespace {

constexpr wchar_t kCadConfigFolder[] = L"C:\\Bentley\\Program\\MicroStation\\config\\";
constexpr wchar_t kCustomConfigFolder[] = L"C:\\Zorv\\Bridge\\Graphics\\config\\";
constexpr wchar_t kMsConfigName[] = L"msconfig.cfg";
constexpr wchar_t kSavedStockName[] = L"amsconfig.cfg";
constexpr wchar_t kCustomConfigName[] = L"KVmsconfig.cfg";

} // namespace

ConfigFiles InstalledFiles() {
    return {std::wstring(kCadConfigFolder) + kMsConfigName, std::wstring(kCadConfigFolder) + kSavedStockName,
            std::wstring(kCustomConfigFolder) + kSavedStockName,
            std::wstring(kCustomConfigFolder) + kCustomConfigName};
}

std::optional<CopyFailure> CopyWhole(const std::wstring& source, const std::wstring& destination) {
    const file_replace::Result result = file_replace::CopyWhole(source, destination);
    if (result)
        return std::nullopt;
    return CopyFailure{source, destination, result.error, result.destinationWhole};
}

bool SameBytes(const std::wstring& a, const std::wstring& b) {
    DWORD ignored = 0;
    const ScopedFile first = file_replace::OpenForReading(a, ignored);
    const ScopedFile second = file_replace::OpenForReading(b, ignored);
    return first && second && file_replace::SameContents(first.get(), second.get());
}

std::optional<CopyFailure> SwitchOn(const ConfigFiles& files) {
    // Saving MicroStation's file is only safe once it is known not to be the customization's
    // (the setting out of step with the files): saving that would overwrite the only copy of
    // the stock file. So both must be readable before anything is copied. The customization's
    // file stays open (others may only read it) until the plan is done, so that no other
    // program can change it between the comparison and the copy.
    DWORD error = 0;
    const ScopedFile custom = file_replace::OpenForReading(files.customConfig, error);
    if (!custom)
        return CopyFailure{files.customConfig, files.msConfig, error};
    bool customInstalled = false;
    {
        // Closed again before the last copy replaces it.
        const ScopedFile installed = file_replace::OpenForReading(files.msConfig, error);
        if (!installed)
            return CopyFailure{files.msConfig, files.savedStock, error};
        customInstalled = file_replace::SameContents(installed.get(), custom.get());
    }
    if (!customInstalled) {
        if (auto failure = CopyWhole(files.msConfig, files.savedStock))
            return failure;
        if (auto failure = CopyWhole(files.savedStock, files.customSavedStock))
            return failure;
    }
    return CopyWhole(files.customConfig, files.msConfig);
}

std::optional<CopyFailure> SwitchOff(const ConfigFiles& files) {
    return CopyWhole(files.savedStock, files.msConfig);
}

std::wstring DescribeCopyFailure(const CopyFailure& failure) {
    std::wstring text = DescribeFailure(L"The configuration file\n" + failure.source +
                                            L"\ncould not be copied to\n" + failure.destination,
                                        failure.error);
    if (!failure.destinationWhole)
        text += L"\n\nIts old content could not be written back either: check " + failure.destination + L".";
    return text;
}

} // namespace config_switch
