// The envelope information window (dialog 106): the New messages, one row each, from which the
// user runs the mail program, hides a message from the notifier or deletes it from the store.
// Its rows: notify/envelope_list.h.
#pragma once

#include <windows.h>

// Creates the window owned by owner, or raises an open one and fills it again; topmost either
// way. Tells the user when the window cannot be created.
void ShowEnvelopeWindow(HWND owner);

INT_PTR CALLBACK EnvelopeDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
