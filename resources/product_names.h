#pragma once

// Names that the version resources, the program's code and the package show, each written once
// here: plain C strings, so that the resource compiler can read this file too, and
// scripts/package.sh reads them for the package.
#define ZORV_PRODUCT_TITLE "ZORV Bridge Microstation Customization ON-OFF"
// The publisher: the version resources' company, and the package's manufacturer.
#define ZORV_COMPANY_NAME "Velmoria"
// Whom a user calls: the window's contact line, error boxes that need a person, the package's
// support entry.
#define ZORV_SUPPORT_NAME "ZORV Solution Center"
#define ZORV_SUPPORT_PHONE "(555) 555-0147"
#define ZORV_INTERNAL_NAME "ZorvBridgeOnOff"
#define ZORV_EXE_NAME "ZorvBridgeOnOff.exe"
#define ZORV_CONSOLE_NAME "ZorvBridgeOnOff.com"
// The source of the program's events in the Windows Application log; the package registers it.
#define ZORV_EVENT_SOURCE "ZORV Bridge On-Off"
