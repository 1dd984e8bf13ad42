#pragma once

#include "common/app_info.h"
#include "window/main_window_ids.h"

#include <windows.h>

// The main window as designed: sizes in twips (1440 to the inch), controls in their tab
// order. Creating the window walks this table, so a change of design is a change here.
namespace form1 {

inline constexpr int kClientWidthTwips = 6390;
inline constexpr int kClientHeightTwips = 6975;

inline constexpr wchar_t kFontFace[] = L"MS Sans Serif";

// Font sizes in hundredths of a point.
enum class FontRole { Regular825, Bold825, Bold975, Regular975, Count };
struct FontDef {
    int hundredthsOfPoint;
    bool bold;
};
inline constexpr FontDef kFonts[] = {{825, false}, {825, true}, {975, true}, {975, false}};

enum class ControlKind { Image, Label, TextBox, Button };
enum class TextColour { System, Black, Red };

struct ControlDef {
    int id;
    ControlKind kind;
    const wchar_t* text;
    int left, top, width, height; // twips
    FontRole font;
    bool centred;
    bool sizedToText; // grows or shrinks to one line of its text, keeping its centre
    TextColour colour;
    const wchar_t* accessibleName = nullptr; // for screen readers, where no text of its own says it
};

inline constexpr wchar_t kTitleDesignText[] = L"Application Title";
inline constexpr wchar_t kVersionDesignText[] = L"Application Version";
inline constexpr wchar_t kDisclaimerHeading[] = L"DISCLAIMER";
inline constexpr wchar_t kDisclaimerText[] =
    L"Although this program has been subjected to many rigorous tests - all with excellent results - no "
    L"warranty, expressed or implied, is made by the Velmoria as to the accuracy and functioning of the "
    L"program; nor shall the fact of distribution constitute any such warranty, and no responsibility is "
    L"assumed by the Velmoria in any connection therewith.";
inline constexpr wchar_t kDescriptionText[] =
    L"This program will change the MicroStation configuration file in "
    L"order to use the ZORV Bridge MicroStation Customization";
inline constexpr wchar_t kYesText[] = L"ON";
inline constexpr wchar_t kNoText[] = L"OFF";
inline constexpr wchar_t kExitText[] = L"&Exit";
inline constexpr wchar_t kStatusAccessibleName[] = L"Status";
inline constexpr wchar_t kLogoAccessibleName[] = L"ZORV logo";

// Aligned by hand, one row a control, so that the columns read as the design.
// clang-format off
inline constexpr ControlDef kControls[] = {
    {IDC_FORM1_CMD_YES,             ControlKind::Button,  kYesText,            1748, 5280, 1335,  615, FontRole::Bold825,    false, false, TextColour::System},
    {IDC_FORM1_CMD_NO,              ControlKind::Button,  kNoText,             3308, 5280, 1335,  615, FontRole::Bold825,    false, false, TextColour::System},
    {IDC_FORM1_TXT_STATUS,          ControlKind::TextBox, L"",                   68, 4560, 6255,  375, FontRole::Regular825, false, false, TextColour::System, kStatusAccessibleName},
    {IDC_FORM1_LBL_DESCRIPTION,     ControlKind::Label,   kDescriptionText,     368, 3960, 5655,  495, FontRole::Regular975, false, false, TextColour::System},
    {IDC_FORM1_LBL_CONTACT,         ControlKind::Label,   app::kContactText,       488, 1800, 5415,  255, FontRole::Regular825, true,  false, TextColour::System},
    {IDC_FORM1_LBL_DISCLAIMER_TEXT, ControlKind::Label,   kDisclaimerText,      488, 2520, 5415, 1185, FontRole::Regular825, false, false, TextColour::Black},
    {IDC_FORM1_LBL_DISCLAIMER,      ControlKind::Label,   kDisclaimerHeading,  2498, 2160, 1395,  240, FontRole::Bold975,    true,  true,  TextColour::Red},
    {IDC_FORM1_LBL_TITLE,           ControlKind::Label,   kTitleDesignText,    2483, 1080, 1425,  195, FontRole::Bold825,    true,  true,  TextColour::Black},
    {IDC_FORM1_CMD_EXIT,            ControlKind::Button,  kExitText,           2528, 6240, 1335,  615, FontRole::Bold825,    false, false, TextColour::System},
    {IDC_FORM1_LBL_VERSION,         ControlKind::Label,   kVersionDesignText,  2363, 1320, 1665,  195, FontRole::Bold825,    true,  true,  TextColour::Black},
    {IDC_FORM1_IMG_LOGO,            ControlKind::Image,   L"",                 2055,  120, 2280,  840, FontRole::Regular825, false, false, TextColour::System, kLogoAccessibleName},
};
// clang-format on

// A note made only when there is something to say (see form1::kNewReleaseText): between the
// status line and the switch buttons, across the window, centred.
inline constexpr ControlDef kNoteControl = {
    IDC_FORM1_LBL_NOTE, ControlKind::Label, L"", 68, 4980, 6255, 240, FontRole::Bold825, true, false,
    TextColour::System};

} // namespace form1
