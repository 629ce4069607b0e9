// The "Default Settings" page: mail system, program and profile, the check interval, the
// icon's behaviour, the Startup shortcut and the default notification.
#pragma once

#include <windows.h>

// What the page learns when it opens and its OK needs: the sheet keeps one for the page's life
// and hands it over in the page's lParam.
struct DefaultPageState {
    bool ShortcutPresent = false;
    LONG MailSystemAtOpen = 0;
};

INT_PTR CALLBACK DefaultSettingsPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
