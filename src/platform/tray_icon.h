// The notification-area icon: the calls to the shell, and what the shell was last told, so
// that a call that would change nothing is not sent. The tip's text is composed by the mail
// room (mail/tip_text.h); this only shows it.
#pragma once

#include <windows.h>

// The notifier's one icon.
constexpr UINT TRAY_ICON_ID = 1;

BOOL AddTrayIcon(HWND window, UINT id, HICON icon, const char *tip);
// Sends nothing (and succeeds) when the shell already shows this picture and tip; a null icon
// changes the tip alone.
BOOL ModifyTrayIcon(HWND window, UINT id, HICON icon, const char *tip);
BOOL DeleteTrayIcon(HWND window, UINT id);
// A delete, unless the icon is known to be gone already.
BOOL HideTrayIcon(HWND window, UINT id);
// What the shell shows is no longer known (it restarted, or another owner of the icon spoke to
// it): the next operation is sent whatever it is.
void ForgetTrayIcon();
