/*
 * Numbers the icon and logo bitmap as macros, which resource scripts understand too.
 */
#pragma once

#define IDI_APP_ICON 1
#define IDB_LOGO 201
