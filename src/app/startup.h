// Process start: the single-instance rule, the icons, the window class, the hidden main window
// and the message loop.
#pragma once

#include <windows.h>

// Whole life of the notifier; returns the process exit code.
int RunQuillbell(HINSTANCE instance);

// True when another copy was found and activated (the caller then ends with 0).
bool ActivatePreviousInstance();
void LoadIcons(HINSTANCE instance);
ATOM RegisterMainWindowClass(HINSTANCE instance);
bool CreateMainWindow(HINSTANCE instance);
// Offers a message to the modeless windows; true when one of them handled it.
bool HandleModelessMessage(MSG *msg);
int RunMessageLoop();
