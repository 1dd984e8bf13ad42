#pragma once

// Names that both the version resource and the program's code show: plain C strings, so that
// the resource compiler can read this file too.
#define ZORV_PRODUCT_TITLE "ZORV Bridge Microstation Customization ON-OFF"
#define ZORV_COMPANY_NAME "ZORV"
#define ZORV_INTERNAL_NAME "ZorvBridgeOnOff"
#define ZORV_EXE_NAME "ZorvBridgeOnOff.exe"
#define ZORV_CONSOLE_NAME "ZorvBridgeOnOff.com"
