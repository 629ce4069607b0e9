// The notification-area icon and its tip.
#pragma once

#include <windows.h>

constexpr int TIPTEXT_SIZE = 256;
extern char TipText[TIPTEXT_SIZE];

BOOL AddTrayIcon(HWND window, UINT id, HICON icon, const char *tip);
BOOL ModifyTrayIcon(HWND window, UINT id, HICON icon, const char *tip);
BOOL DeleteTrayIcon(HWND window, UINT id);
void UpdateTipText();
