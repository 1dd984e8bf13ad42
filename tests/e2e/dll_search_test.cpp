// Libraries come from System32 only: a DLL planted beside the program under the name of one it
// loads when a screen reader asks (oleacc, which is not one of Windows' known DLLs) is never
// loaded.
#include "remote_app.h"
#include "workstation.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr wchar_t kMark[] = L"C:\\planted-dll-loaded.txt";
constexpr wchar_t kOverrides[] = L"Software\\Wine\\AppDefaults\\ZorvBridgeOnOff.exe\\DllOverrides";

// Wine loads its own builtin oleacc wherever it finds the name unless told to prefer a native
// DLL; for this program alone it is told so, as a DLL that Windows would take from the program's
// folder. Wine reads the setting when a program starts.
class PreferNativeOleacc {
  public:
    PreferNativeOleacc() {
        RegCreateKeyExW(HKEY_CURRENT_USER, kOverrides, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key_, nullptr);
        const wchar_t order[] = L"native,builtin";
        RegSetValueExW(key_, L"oleacc", 0, REG_SZ, reinterpret_cast<const BYTE*>(order), sizeof(order));
    }
    ~PreferNativeOleacc() {
        RegDeleteValueW(key_, L"oleacc");
        RegCloseKey(key_);
    }
    PreferNativeOleacc(const PreferNativeOleacc&) = delete;
    PreferNativeOleacc& operator=(const PreferNativeOleacc&) = delete;

  private:
    HKEY key_ = nullptr;
};

} // namespace

TEST(DllSearchEndToEnd, ADllPlantedBesideTheProgramIsNeverLoaded) {
    workstation::laid_out::Standard("OFF");
    DeleteFileW(kMark);
    const fs::path folder = fs::temp_directory_path() / "zorv-planted";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    const fs::path bin = FolderOfThisProgram();
    fs::copy_file(bin / "ZorvBridgeOnOff.exe", folder / "ZorvBridgeOnOff.exe");
    fs::copy_file(bin / "planted" / "oleacc.dll", folder / "oleacc.dll");
    const PreferNativeOleacc native;

    {
        RemoteApp app((folder / "ZorvBridgeOnOff.exe").wstring());
        HWND main = app.WaitForMainWindow();
        ASSERT_NE(main, nullptr);
        // What a screen reader sends first: the program loads oleacc to answer it.
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(GetWindow(main, GW_CHILD), WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT),
                            SMTO_BLOCK, 5000, &answer);
        SendMessageW(main, WM_CLOSE, 0, 0);
        EXPECT_TRUE(app.WaitForExit());
    }
    EXPECT_FALSE(workstation::Exists(kMark)) << "the planted oleacc.dll was loaded";
    DeleteFileW(kMark);
    fs::remove_all(folder, ignored);
}
