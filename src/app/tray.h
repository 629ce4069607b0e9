// The notification-area icon and its tip.
#pragma once

#include <windows.h>

constexpr int TIPTEXT_SIZE = 256;
extern char TipText[TIPTEXT_SIZE];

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
void UpdateTipText();
