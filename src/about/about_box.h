// The About box: product, maker, version and legal notice from the executable's version block,
// and the operating system it runs on.
#pragma once

#include <windows.h>

// The dialog procedure of the "AboutBox" dialog, run modally over the main window.
INT_PTR CALLBACK AboutBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The operating-system line for a GetVersion result.
void FormatOsVersionLine(DWORD version, char *buffer, int size);

// The font the open box owns, null while it is closed.
extern HFONT AboutBoxFont;
