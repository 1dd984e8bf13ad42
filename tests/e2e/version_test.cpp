// The built program's version resource and its window's version label, against the version
// the build was made with (version.h, generated from the project's version).
#include "remote_app.h"
#include "workstation.h"

#include "version.h"
#include "window/main_window_ids.h"

#include "support/build_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The program is expected in the same folder as this test's executable.
std::wstring ExePath() {
    return FolderOfThisProgram() + L"\\ZorvBridgeOnOff.exe";
}

// "1.00" for 1.0.0: major, a point, then minor and revision side by side.
std::wstring BuildsVersionText() {
    // 1.2.3 gives "1.23". The tweak number is left out here and is checked only in the fixed part
    // of the resource.
    return std::to_wstring(ZORV_VERSION_MAJOR) + L"." + std::to_wstring(ZORV_VERSION_MINOR) +
           std::to_wstring(ZORV_VERSION_PATCH);
}

// Reads the version block once and answers queries from that buffer. Callers check present()
// before they use Fixed or String.
class VersionResource {
  public:
    explicit VersionResource(const std::wstring& path) {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        data_.resize(size);
        // An empty buffer is the one sign of failure, whether the file has no version block or
        // reading it failed.
        if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, data_.data()))
            data_.clear();
    }
    bool present() const { return !data_.empty(); }

    // The result points into data_, so it must not be used after this object is gone. Null means
    // that the root block is absent or too short to hold the structure.
    const VS_FIXEDFILEINFO* Fixed() const {
        void* info = nullptr;
        UINT size = 0;
        if (!VerQueryValueW(data_.data(), L"\\", &info, &size) || size < sizeof(VS_FIXEDFILEINFO))
            return nullptr;
        return static_cast<const VS_FIXEDFILEINFO*>(info);
    }

    // A string of the US English, Unicode block; "<missing>" when there is none.
    std::wstring String(const wchar_t* name) const {
        void* value = nullptr;
        UINT length = 0;
        // 0409 is the language and 04B0 the code page, 1200 in decimal. Strings stored under
        // another pair are reported as missing even if the file has them.
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        if (!VerQueryValueW(data_.data(), key.c_str(), &value, &length) || !value)
            return L"<missing>";
        // Copies up to the terminating null, so the returned string does not depend on the buffer.
        return static_cast<const wchar_t*>(value);
    }

  private:
    std::vector<BYTE> data_;
};

} // namespace

TEST(VersionEndToEnd, TheResourceNamesTheProgramAndCarriesTheBuildsVersion) {
    const VersionResource resource(ExePath());
    ASSERT_TRUE(resource.present());
    const VS_FIXEDFILEINFO* fixed = resource.Fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), ZORV_VERSION_MAJOR);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), ZORV_VERSION_MINOR);
    EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), ZORV_VERSION_PATCH);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), ZORV_VERSION_TWEAK);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

    // The value is a std::wstring because the two version rows are built at run time.
    struct Case {
        const wchar_t* name;
        std::wstring value;
    };
    const Case cases[] = {
        {L"CompanyName", L"Velmoria"},
        {L"FileDescription", L"ZORV Bridge Microstation Customization ON-OFF"},
        {L"ProductName", L"ZORV Bridge Microstation Customization ON-OFF"},
        {L"InternalName", L"ZorvBridgeOnOff"},
        {L"OriginalFilename", L"ZorvBridgeOnOff.exe"},
        {L"FileVersion", BuildsVersionText()},
        {L"ProductVersion", BuildsVersionText()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resource.String(c.name), c.value) << c.name;
}

TEST(VersionEndToEnd, TheWindowShowsTheBuildsVersion) {
    // The recorded status lets the window open without the first-choice warning, which would
    // otherwise have to be dismissed before the label could be read.
    workstation::Reset();
    workstation::MakeFolder(workstation::kOfficeFolder);
    workstation::WriteFile(workstation::kSettingsFile, "[Configuration Status]\r\nStatus=OFF\r\n");
    RemoteApp app;
    HWND main = app.WaitForMainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(RemoteText(GetDlgItem(main, IDC_FORM1_LBL_VERSION)), BuildsVersionLabel());
    Click(GetDlgItem(main, IDC_FORM1_CMD_EXIT));
    EXPECT_TRUE(app.WaitForExit());
}
