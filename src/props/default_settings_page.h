// The "Default Settings" page: mail system, program and profile, the check interval, the
// icon's behaviour, the Startup shortcut and the default notification.
#pragma once

#include <windows.h>

INT_PTR CALLBACK DefaultSettingsPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
