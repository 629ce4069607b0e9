// The message window of a custom notification (dialog 111): a small modeless top-most window
// with a message's envelope and the rule's text.
#pragma once

#include <windows.h>

// Where the next message window's top left corner goes; every check starts it at a quarter of
// the screen, every message window moves it on.
extern POINT NextMessageWindowPos;

// Creates, fills and shows one message window owned by owner at NextMessageWindowPos and
// moves the position on. False when the window could not be created (nothing is reported).
bool ShowMessageWindow(HWND owner, const char *author, const char *subject, const char *received,
                       const char *message);

INT_PTR CALLBACK MessageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
