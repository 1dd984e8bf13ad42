#include "remote_app.h"
#include "workstation.h"

#include "common/app_info.h"
#include "window/main_window_ids.h"

#include <windows.h>
#include <objbase.h>
#include <ocidl.h>
#include <olectl.h>
#include <oleacc.h>
#include <psapi.h>

#include "support/build_version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr wchar_t kColoursKey[] = L"Control Panel\\Colors";

// The system colours of a dark scheme, as a user would set them in the registry (Wine reads
// them when a process starts): black faces and windows, white text.
struct Scheme {
    const wchar_t* name;
    const wchar_t* value;
};
constexpr Scheme kDarkScheme[] = {{L"ButtonFace", L"0 0 0"},
                                  {L"Window", L"0 0 0"},
                                  {L"WindowText", L"255 255 255"},
                                  {L"ButtonText", L"255 255 255"}};

// Puts a scheme's colours in the user's registry and the previous values back afterwards:
// the other tests share this Wine prefix.
class SchemeInRegistry {
    // A colour's value before the scheme was set, declared before the code that uses it.
    struct Saved {
        const wchar_t* name;
        bool had;
        std::wstring value;
    };

  public:
    explicit SchemeInRegistry(const Scheme (&scheme)[4]) {
        RegCreateKeyExW(HKEY_CURRENT_USER, kColoursKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                        nullptr);
        for (const Scheme& colour : scheme) {
            wchar_t previous[64] = {};
            DWORD size = sizeof(previous);
            const bool had = RegQueryValueExW(key_, colour.name, nullptr, nullptr,
                                              reinterpret_cast<BYTE*>(previous), &size) == ERROR_SUCCESS;
            saved_.push_back({colour.name, had, previous});
            Set(colour.name, colour.value);
        }
    }
    ~SchemeInRegistry() {
        for (const Saved& s : saved_)
            if (s.had)
                Set(s.name, s.value.c_str());
            else
                RegDeleteValueW(key_, s.name);
        RegCloseKey(key_);
    }
    SchemeInRegistry(const SchemeInRegistry&) = delete;
    SchemeInRegistry& operator=(const SchemeInRegistry&) = delete;

  private:
    void Set(const wchar_t* name, const wchar_t* value) {
        RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                       static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
    }
    HKEY key_ = nullptr;
    std::vector<Saved> saved_;
};

// COM for the test's own use of OLE and oleacc.
class ComForTest {
  public:
    ComForTest() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComForTest() {
        if (ok_)
            CoUninitialize();
    }
    ComForTest(const ComForTest&) = delete;
    ComForTest& operator=(const ComForTest&) = delete;

  private:
    bool ok_;
};

// Pixels as 0x00RRGGBB, top-down rows.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<DWORD> pixels;
    DWORD At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Reads a bitmap's pixels through a 32-bit top-down DIB.
Image PixelsOf(HDC dc, HBITMAP bitmap, int width, int height) {
    Image image{width, height, std::vector<DWORD>(static_cast<size_t>(width) * height)};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    GetDIBits(dc, bitmap, 0, height, image.pixels.data(), &info, DIB_RGB_COLORS);
    for (DWORD& p : image.pixels)
        p &= 0xFFFFFF;
    return image;
}

// What the screen shows of the window's client area, as a person would see it.
Image CaptureClient(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, client.right, client.bottom, screen, origin.x, origin.y, SRCCOPY);
    SelectObject(memory, old);
    Image image = PixelsOf(memory, bitmap, client.right, client.bottom);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return image;
}

// The logo's source picture, decoded by the system's own GIF decoder (OLE).
Image DecodeLogoGif() {
    std::string path = ZORV_LOGO_GIF;
    // Always a Unix path where the tests are built on Linux, which cppcheck sees; not so elsewhere.
    // cppcheck-suppress knownConditionTrueFalse
    if (!path.empty() && path[0] == '/') // a Unix path: Wine's Z: drive is the Unix root
        path = "Z:" + path;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Image image;
    ComForTest com;
    IStream* stream = nullptr;
    if (bytes.empty() || FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)))
        return image;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    stream->Seek({}, STREAM_SEEK_SET, nullptr);
    IPicture* picture = nullptr;
    if (SUCCEEDED(OleLoadPicture(stream, static_cast<LONG>(bytes.size()), FALSE, IID_IPicture,
                                 reinterpret_cast<void**>(&picture)))) {
        OLE_HANDLE handle = 0;
        picture->get_Handle(&handle);
        HBITMAP bitmap = reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle));
        BITMAP info{};
        GetObjectW(bitmap, sizeof(info), &info);
        HDC screen = GetDC(nullptr);
        image = PixelsOf(screen, bitmap, info.bmWidth, info.bmHeight);
        ReleaseDC(nullptr, screen);
        picture->Release();
    }
    stream->Release();
    return image;
}

RECT ClientRectOfControl(HWND main, int id) {
    return RectInParent(GetDlgItem(main, id));
}

// The two colours a piece of text is drawn with: the commonest (the background) and the
// commonest after it (the text), with how many pixels have the text's colour.
struct Ink {
    COLORREF background;
    COLORREF text;
    size_t textPixels;
};

COLORREF ToColorRef(DWORD rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

Ink InkIn(const Image& image, const RECT& rect) {
    std::map<DWORD, size_t> counts;
    for (int y = std::max(0L, rect.top); y < std::min<long>(rect.bottom, image.height); ++y)
        for (int x = std::max(0L, rect.left); x < std::min<long>(rect.right, image.width); ++x)
            ++counts[image.At(x, y)];
    std::vector<std::pair<size_t, DWORD>> ranked;
    ranked.reserve(counts.size());
    for (const auto& [colour, count] : counts)
        ranked.push_back({count, colour});
    std::sort(ranked.rbegin(), ranked.rend());
    Ink ink{};
    if (!ranked.empty())
        ink.background = ToColorRef(ranked[0].second);
    if (ranked.size() > 1) {
        ink.text = ToColorRef(ranked[1].second);
        ink.textPixels = ranked[1].first;
    }
    return ink;
}

// WCAG 2 contrast, written out here rather than taken from the program.
double Contrast(COLORREF a, COLORREF b) {
    auto luminance = [](COLORREF c) {
        auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(GetRValue(c)) + 0.7152 * channel(GetGValue(c)) +
               0.0722 * channel(GetBValue(c));
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Label {
    int id;
    const char* name;
    COLORREF standardColour; // as designed, on the standard scheme
};

void PrepareStatusOn() {
    workstation::Reset();
    workstation::WriteFile(workstation::kSettingsFile, "[Configuration Status]\r\nStatus=ON\r\n");
}

HWND OpenAndSettle(const RemoteApp& app) {
    HWND main = app.WaitForMainWindow();
    if (main) {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    }
    return main;
}

// The window once it has finished painting: two captures a moment apart agree.
Image CaptureSettled(HWND window) {
    Image last = CaptureClient(window);
    for (int tries = 0; tries < 30; ++tries) {
        Sleep(100);
        Image now = CaptureClient(window);
        if (now.pixels == last.pixels)
            return now;
        last = std::move(now);
    }
    return last;
}

struct Spoken {
    std::wstring name;
    LONG role = 0;
    LONG state = 0;
};

// What a screen reader learns of a control's client area through Active Accessibility.
Spoken SpokenFor(HWND control) {
    Spoken spoken;
    IAccessible* object = nullptr;
    // __uuidof: MinGW's oleacc import library gives IID_IAccessible as an import thunk.
    if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&object))))
        return spoken;
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    if (object->get_accName(self, &name) == S_OK && name)
        spoken.name = name;
    SysFreeString(name);
    VARIANT role{};
    VARIANT state{};
    if (object->get_accRole(self, &role) == S_OK && role.vt == VT_I4)
        spoken.role = role.lVal;
    if (object->get_accState(self, &state) == S_OK && state.vt == VT_I4)
        spoken.state = state.lVal;
    object->Release();
    return spoken;
}

// The names of the modules loaded in the program's process.
std::vector<std::wstring> LoadedModules(const RemoteApp& app) {
    std::vector<std::wstring> names;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, app.ProcessId());
    HMODULE modules[512];
    DWORD needed = 0;
    if (process && EnumProcessModules(process, modules, sizeof(modules), &needed)) {
        for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < std::size(modules); ++i) {
            wchar_t name[MAX_PATH] = {};
            GetModuleBaseNameW(process, modules[i], name, MAX_PATH);
            names.push_back(name);
        }
    }
    if (process)
        CloseHandle(process);
    return names;
}

bool HasLoaded(const RemoteApp& app, const wchar_t* dll) {
    const std::vector<std::wstring> names = LoadedModules(app);
    return std::any_of(names.begin(), names.end(),
                       [dll](const std::wstring& name) { return lstrcmpiW(name.c_str(), dll) == 0; });
}

// The DLLs an exe names in its import table, read from the file.
std::vector<std::string> ImportedDlls(const std::wstring& exe) {
    std::ifstream in(std::filesystem::path(exe), std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    auto at = [&](size_t offset, auto* value) {
        if (offset + sizeof(*value) > file.size())
            return false;
        std::memcpy(value, file.data() + offset, sizeof(*value));
        return true;
    };
    IMAGE_DOS_HEADER dos{};
    IMAGE_NT_HEADERS64 nt{};
    if (!at(0, &dos) || !at(static_cast<size_t>(dos.e_lfanew), &nt))
        return names;
    const size_t sections = static_cast<size_t>(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                            nt.FileHeader.SizeOfOptionalHeader;
    auto fileOffset = [&](DWORD rva) -> size_t {
        for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
            IMAGE_SECTION_HEADER section{};
            if (at(sections + i * sizeof(section), &section) && rva >= section.VirtualAddress &&
                rva < section.VirtualAddress + section.SizeOfRawData)
                return rva - section.VirtualAddress + section.PointerToRawData;
        }
        return file.size();
    };
    size_t entry = fileOffset(nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);
    IMAGE_IMPORT_DESCRIPTOR import{};
    for (; at(entry, &import) && import.Name; entry += sizeof(import)) {
        const size_t name = fileOffset(import.Name);
        if (name < file.size())
            names.emplace_back(file.c_str() + name);
    }
    return names;
}

} // namespace

// Under Wine, imm32 brings ole32 and combase into every process that opens a window (an
// empty window too), so at run time only the libraries no one else loads can be checked;
// the import table shows that the program itself asks for none of them.
TEST(AppearanceEndToEnd, StartUpLoadsNoOleLibrary) {
    const std::vector<std::string> imports = ImportedDlls(FolderOfThisProgram() + L"\\" + app::kExeName);
    EXPECT_GT(imports.size(), 2u) << "the import table was read";
    for (const std::string& dll : imports)
        for (const char* ole : {"ole32.dll", "oleaut32.dll", "oleacc.dll", "combase.dll"})
            EXPECT_NE(lstrcmpiA(dll.c_str(), ole), 0) << "imported: " << dll;

    PrepareStatusOn();
    RemoteApp app;
    ASSERT_NE(OpenAndSettle(app), nullptr);
    const std::vector<std::wstring> loaded = LoadedModules(app);
    EXPECT_GT(loaded.size(), 3u) << "the module list was read";
    for (const std::wstring& name : loaded)
        for (const wchar_t* ole : {L"oleaut32.dll", L"oleacc.dll"})
            EXPECT_NE(lstrcmpiW(name.c_str(), ole), 0)
                << "loaded at start-up: " << testing::PrintToString(name);
}

// What a screen reader learns of the real program's controls, read from this process
// through oleacc. oleacc comes into the program only with the first such request.
TEST(AppearanceEndToEnd, ScreenReadersGetANameAndARoleForEveryControl) {
    ComForTest com;
    PrepareStatusOn();
    RemoteApp app;
    HWND main = OpenAndSettle(app);
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(HasLoaded(app, L"oleacc.dll"));

    const std::wstring versionLabel = BuildsVersionLabel();
    struct Case {
        int id;
        const wchar_t* name;
        LONG role;
    };
    // Aligned by hand, one row a case, so that the columns read as a table.
    // clang-format off
    for (const Case& c : {
             Case{IDC_FORM1_IMG_LOGO,            L"ZORV logo",                                         ROLE_SYSTEM_GRAPHIC},
             Case{IDC_FORM1_LBL_TITLE,           L"ZORV Bridge Microstation Customization ON-OFF",     ROLE_SYSTEM_STATICTEXT},
             Case{IDC_FORM1_LBL_VERSION,         versionLabel.c_str(),                                 ROLE_SYSTEM_STATICTEXT},
             Case{IDC_FORM1_LBL_CONTACT,         L"For assistance, contact the ZORV Solution Center at (555) 555-0147", ROLE_SYSTEM_STATICTEXT},
             Case{IDC_FORM1_LBL_DISCLAIMER,      L"DISCLAIMER",                                        ROLE_SYSTEM_STATICTEXT},
             Case{IDC_FORM1_LBL_DESCRIPTION,     L"This program will change the MicroStation configuration file in "
                                                 L"order to use the ZORV Bridge MicroStation Customization", ROLE_SYSTEM_STATICTEXT},
             Case{IDC_FORM1_TXT_STATUS,          L"Status",                                            ROLE_SYSTEM_TEXT},
             Case{IDC_FORM1_CMD_YES,             L"ON",                                                ROLE_SYSTEM_PUSHBUTTON},
             Case{IDC_FORM1_CMD_NO,              L"OFF",                                               ROLE_SYSTEM_PUSHBUTTON},
             Case{IDC_FORM1_CMD_EXIT,            L"Exit",                                              ROLE_SYSTEM_PUSHBUTTON},
         }) {
        // clang-format on
        const Spoken spoken = SpokenFor(GetDlgItem(main, c.id));
        EXPECT_EQ(spoken.name, c.name) << c.id;
        EXPECT_EQ(spoken.role, c.role) << c.id;
    }
    EXPECT_EQ(SpokenFor(GetDlgItem(main, IDC_FORM1_LBL_DISCLAIMER_TEXT)).role, ROLE_SYSTEM_STATICTEXT);
    // The rest is the system's own: ON is unavailable while the customization is active.
    EXPECT_TRUE(SpokenFor(GetDlgItem(main, IDC_FORM1_CMD_YES)).state & STATE_SYSTEM_UNAVAILABLE);
    EXPECT_FALSE(SpokenFor(GetDlgItem(main, IDC_FORM1_CMD_NO)).state & STATE_SYSTEM_UNAVAILABLE);
    // The visible texts stay as they were.
    EXPECT_EQ(RemoteText(GetDlgItem(main, IDC_FORM1_IMG_LOGO)), L"");
    EXPECT_EQ(RemoteText(GetDlgItem(main, IDC_FORM1_CMD_EXIT)), L"&Exit");
    EXPECT_TRUE(HasLoaded(app, L"oleacc.dll"));
}

// The window as a person sees it: the designed colours on the standard scheme, and every
// label readable (WCAG 2: 4.5:1) on a dark one. The logo is the GIF, pixel for pixel.
TEST(AppearanceEndToEnd, LabelsAreReadableInTheStandardAndADarkSchemeAndTheLogoIsTheGif) {
    const Image gif = DecodeLogoGif();
    ASSERT_EQ(gif.width, 152);
    ASSERT_EQ(gif.height, 56);
    const COLORREF systemText = GetSysColor(COLOR_BTNTEXT); // this process started on the standard scheme
    const Label labels[] = {
        {IDC_FORM1_LBL_TITLE, "title", RGB(0, 0, 0)},
        {IDC_FORM1_LBL_VERSION, "version", RGB(0, 0, 0)},
        {IDC_FORM1_LBL_CONTACT, "contact", systemText},
        {IDC_FORM1_LBL_DISCLAIMER, "disclaimer heading", RGB(255, 0, 0)},
        {IDC_FORM1_LBL_DISCLAIMER_TEXT, "disclaimer", RGB(0, 0, 0)},
        {IDC_FORM1_LBL_DESCRIPTION, "description", systemText},
    };

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark scheme" : "standard scheme");
        PrepareStatusOn();
        std::unique_ptr<SchemeInRegistry> scheme;
        if (dark)
            scheme = std::make_unique<SchemeInRegistry>(kDarkScheme);
        RemoteApp app;
        HWND main = OpenAndSettle(app);
        ASSERT_NE(main, nullptr);
        const Image shown = CaptureSettled(main);

        for (const Label& label : labels) {
            SCOPED_TRACE(label.name);
            const Ink ink = InkIn(shown, ClientRectOfControl(main, label.id));
            EXPECT_GE(ink.textPixels, 20u) << "the text is drawn";
            if (dark) {
                EXPECT_EQ(ink.background, RGB(0, 0, 0));
                EXPECT_GE(Contrast(ink.text, ink.background), 4.5);
            } else {
                EXPECT_EQ(ink.background, GetSysColor(COLOR_BTNFACE));
                EXPECT_EQ(ink.text, label.standardColour);
            }
        }
        // The status line, inside its border.
        RECT status = ClientRectOfControl(main, IDC_FORM1_TXT_STATUS);
        InflateRect(&status, -3, -3);
        const Ink statusInk = InkIn(shown, status);
        EXPECT_GE(Contrast(statusInk.text, statusInk.background), 4.5) << "status line";

        const RECT logo = ClientRectOfControl(main, IDC_FORM1_IMG_LOGO);
        ASSERT_EQ(logo.right - logo.left, gif.width);
        ASSERT_EQ(logo.bottom - logo.top, gif.height);
        int different = 0;
        for (int y = 0; y < gif.height; ++y)
            for (int x = 0; x < gif.width; ++x)
                different += shown.At(logo.left + x, logo.top + y) != gif.At(x, y);
        EXPECT_EQ(different, 0) << "logo pixels unlike the GIF's";
    }
}
