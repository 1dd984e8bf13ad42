/*
 * Checks which paths count as an existing folder, and the two ways start-up ends without a window.
 * Start-up itself is run, once with the main window's creation refused by a hook and once with the
 * office folder moved away, and its outcome is read from the returned form, the exit code and the
 * recorded message box. Both of those tests touch the real C:\Zorv folder and put it back, so they
 * must not run at the same time.
 */
#include "startup/start_up.h"
#include "window/main_window.h"
#include "window/main_window_ids.h"

#include "test_support.h"

#include <gtest/gtest.h>

TEST(StartUpTest, OnlyAnExistingFolderCountsAsTheOfficeFolder) {
    TempFolder folder;
    CreateDirectoryW((folder / L"Empty").c_str(), nullptr);
    WriteBytes(folder / L"AFile", "not a folder");

    EXPECT_TRUE(Module1::FolderExists(folder / L"Empty"));
    EXPECT_TRUE(Module1::FolderExists(folder / L"Empty\\"))
        << "with the trailing separator the office path has";
    EXPECT_FALSE(Module1::FolderExists(folder / L"AFile"));
    EXPECT_FALSE(Module1::FolderExists(folder / L"AFile\\"));
    EXPECT_FALSE(Module1::FolderExists(folder / L"Missing\\"));
}

namespace {

// Refuses the creation of the program's main window, as a desktop out of resources would.
LRESULT CALLBACK RefuseMainWindow(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        // lpszClass can hold a class atom instead of a pointer to text, so it is tested before it
        // is read as a string. Returning nonzero from this hook code makes Windows abandon the
        // creation.
        const wchar_t* name = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs->lpszClass;
        if (!IS_INTRESOURCE(name) && std::wstring(name) == FORM1_CLASS_NAME)
            return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace

TEST(StartUpTest, AWindowThatCannotBeOpenedIsToldAndEndsWithAnErrorCode) {
    // Start-up looks for the office folder first; it is made for this test when missing.
    const bool madeOfficeFolder = CreateDirectoryW(L"C:\\Zorv", nullptr) != FALSE;
    SettingsFileAt keep(L"");
    MessageRecorder messages;
    // The hook covers this thread only, which is enough because StartUp is called on it.
    HHOOK hook = SetWindowsHookExW(WH_CBT, RefuseMainWindow, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    int exitCode = 0;
    std::unique_ptr<Form1> form = Module1::StartUp(GetModuleHandleW(nullptr), exitCode);
    UnhookWindowsHookEx(hook);
    if (madeOfficeFolder)
        RemoveDirectoryW(L"C:\\Zorv");

    EXPECT_EQ(form, nullptr);
    EXPECT_NE(exitCode, 0);
    ASSERT_EQ(messages.messages().size(), 1u);
    const ShownMessage& shown = messages.messages()[0];
    // rfind with position 0 matches only at the very start, so this is a prefix test and leaves
    // the rest of the message free.
    EXPECT_EQ(shown.text.rfind(L"The program's window could not be opened.", 0), 0u) << shown.text;
    EXPECT_EQ(shown.caption, L"ZORV Bridge Microstation Customization ON-OFF");
    EXPECT_EQ(shown.type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
}

namespace {

// Moves the test prefix's office folder aside for one test, when it has one, and puts it back.
class NoOfficeFolder {
  public:
    // The move fails when there is no such folder; movedAside_ is then false and the destructor
    // leaves everything alone.
    NoOfficeFolder() : movedAside_(MoveFileW(kOffice, kAside) != FALSE) {}
    ~NoOfficeFolder() {
        if (movedAside_)
            MoveFileW(kAside, kOffice);
    }
    NoOfficeFolder(const NoOfficeFolder&) = delete;
    NoOfficeFolder& operator=(const NoOfficeFolder&) = delete;

  private:
    static constexpr wchar_t kOffice[] = L"C:\\Zorv";
    static constexpr wchar_t kAside[] = L"C:\\Zorv-aside-during-a-test";
    bool movedAside_;
};

} // namespace

TEST(StartUpTest, WithoutTheOfficeFolderAnErrorBoxSaysSoAndNoWindowOpens) {
    NoOfficeFolder none;
    // Stops the test if the folder is still there, since StartUp would then go on towards opening
    // a window.
    ASSERT_FALSE(Module1::FolderExists(L"C:\\Zorv\\"));
    SettingsFileAt keep(L"");
    MessageRecorder messages;
    // Starts at -1 so that the 0 expected below must have been set by StartUp. A missing folder
    // ends with 0, a refused window with a nonzero code.
    int exitCode = -1;
    std::unique_ptr<Form1> form = Module1::StartUp(GetModuleHandleW(nullptr), exitCode);

    EXPECT_EQ(form, nullptr);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(FindWindowW(FORM1_CLASS_NAME, nullptr), nullptr);
    ASSERT_EQ(messages.messages().size(), 1u);
    const ShownMessage& shown = messages.messages()[0];
    EXPECT_EQ(shown.text, L"You don't have the ZORV folder setup");
    EXPECT_EQ(shown.caption, L"Error Finding ZORV Folder");
    EXPECT_EQ(shown.type, static_cast<UINT>(MB_OK | MB_ICONERROR)) << "an error, not a warning";
}
