// The About box: product, maker, version and legal notice from the executable's version block,
// and the operating system it runs on.
#pragma once

#include <windows.h>

// Runs the About box modally over owner; while one is open (the icon's menu still works from
// its loop) brings that one to the front instead.
void ShowAboutBox(HWND owner);

// The dialog procedure of the "AboutBox" dialog, run modally over the main window.
INT_PTR CALLBACK AboutBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The operating-system line for a GetVersion result.
void FormatOsVersionLine(DWORD version, char *buffer, int size);

// The open About box, null while none is open.
extern HWND AboutBox;
