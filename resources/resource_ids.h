#pragma once

#define IDI_APP_ICON 1
#define IDR_LOGO_GIF 201
