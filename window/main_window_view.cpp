/*
 * Works out, as plain values, what the window shows when it opens and the text, position and sizes
 * it needs. ReadOpeningView leads: without an ordinary settings file it returns the first-choice
 * view and reads no status; otherwise the status record goes through StatusViewFor, and an ON
 * status may then be adjusted for a waiting release. The functions keep no state between calls.
 */
#include "window/main_window_view.h"

#include "common/file_facts.h"
#include "startup/settings_file.h"
#include "window/customization_memory.h"

#include <windows.h>

#include <cmath>

namespace form1 {

StatusView StatusViewFor(const std::wstring& currentStatus) {
    if (currentStatus == Module1::kStatusOn)
        return {kStatusActiveText, false, true};
    return {kStatusInactiveText, true, false};
}

StatusView FirstChoiceView() {
    return {L"", true, true};
}

OpeningView ReadOpeningView(const std::wstring& settingsFile, const config_paths::ConfigFiles& files) {
    if (!IsOrdinaryFile(settingsFile))
        return {false, L"", FirstChoiceView()};
    std::wstring status = Module1::ReadProfileValue(Module1::kStatusSection, Module1::kStatusKey);
    OpeningView opening{true, status, StatusViewFor(status)};
    // The status is tested first, so the search for an earlier release runs only when the record
    // says ON.
    if (status == Module1::kStatusOn && customization_memory::EarlierReleaseInstalled(files)) {
        opening.newReleaseWaiting = true;
        // StatusViewFor disabled yes for ON; turning it back on leaves both buttons enabled.
        opening.status.yesEnabled = true;
    }
    return opening;
}

std::wstring VersionLabel(const app::Version& version) {
    return L"Version " + std::to_wstring(version.major) + L"." + std::to_wstring(version.minor) +
           std::to_wstring(version.revision);
}

Origin CentredOrigin(int screenWidth, int screenHeight, int windowWidth, int windowHeight) {
    const float top = static_cast<float>(screenHeight - windowHeight) / 2.0f;
    const float left = static_cast<float>(screenWidth - windowWidth) / 2.0f;
    return {static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top))};
}

int TwipsToPixels(int twips, int dpi) {
    // MulDiv rounds to the nearest integer, and 1440 twips make an inch: 100 twips at 120 DPI are
    // 8.33, so 8.
    return MulDiv(twips, dpi, 1440);
}

int FontHeightForDpi(int hundredthsOfPoint, int dpi) {
    return -MulDiv(hundredthsOfPoint, dpi, 7200);
}

bool IsOrdinaryFile(const std::wstring& path) {
    const DWORD attributes = file_facts::AttributesOf(path);
    constexpr DWORD kNotOrdinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & kNotOrdinary);
}

} // namespace form1
