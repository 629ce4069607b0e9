// What several rooms of the notifier share at process level: the instance and icon handles,
// the modeless windows the message loop serves, the alert flags that the check and the
// envelope window set, the main window's private messages, and the busy cursor.
#pragma once

#include <windows.h>

extern HINSTANCE InstanceHandle;
extern HICON PlainIcon;
extern HICON AlertIcon;
extern HICON AlertRevIcon;
extern HICON UnreadIcon;
// The modeless windows; each is cleared before its window is destroyed.
extern HWND EnvelopeWindow;
extern HWND ActiveMessageWindow;

// 0 while new mail waits for the user's notice; the blink runs while Blinking is set.
extern LONG Acknowledged;
extern LONG Blinking;

// The main window's private messages; the envelope window posts the first and the last.
constexpr UINT WM_TRAYICON = WM_USER + 1;      // 1025, the icon's callback message
constexpr UINT WM_SHOWALERTICON = WM_USER + 2; // 1026, posted by other processes
constexpr UINT WM_REFRESHICON = WM_USER + 3;   // 1027, after the envelope window changed the list

// The wait cursor on or off around lengthy work.
void SetBusyCursor(bool busy);
