#pragma once

// Names that both the version resource and the program's code show: plain C strings, so that
// the resource compiler can read this file too.
#define ZORV_PRODUCT_TITLE "ZORV Bridge Microstation Customization ON-OFF"
#define ZORV_COMPANY_NAME "ZORV"
#define ZORV_INTERNAL_NAME "ZorvBridgeOnOff"
#define ZORV_EXE_NAME "ZorvBridgeOnOff.exe"
#define ZORV_CONSOLE_NAME "ZorvBridgeOnOff.com"
// The source of the program's events in the Windows Application log; the package registers it.
#define ZORV_EVENT_SOURCE "ZORV Bridge On-Off"
