#pragma once

// The main window's class name and the ids of its controls, as outside tools and the
// tests find them. Ids start above IDOK and IDCANCEL, which the dialog keys send.
#define FORM1_CLASS_NAME L"ZorvBridgeOnOffForm1"

#define IDC_FORM1_CMD_YES 101
#define IDC_FORM1_CMD_NO 102
#define IDC_FORM1_TXT_STATUS 103
#define IDC_FORM1_LBL_DESCRIPTION 104
#define IDC_FORM1_LBL_CONTACT 105
#define IDC_FORM1_LBL_DISCLAIMER_TEXT 106
#define IDC_FORM1_LBL_DISCLAIMER 107
#define IDC_FORM1_LBL_TITLE 108
#define IDC_FORM1_CMD_EXIT 109
#define IDC_FORM1_LBL_VERSION 110
#define IDC_FORM1_IMG_LOGO 111
#define IDC_FORM1_LBL_NOTE 112
