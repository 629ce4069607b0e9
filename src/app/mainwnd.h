// The hidden main window: its private messages, timers, state flags and procedure.
#pragma once

#include <windows.h>

#include "platform/process_state.h"
#include "platform/tray_icon.h"
#include "res/resource.h"

constexpr UINT_PTR IDT_TICK = 1; // one second, repeating
constexpr UINT_PTR IDT_HOLD = 2; // one second, once: the left button held on the icon

extern LONG SecondsSinceCheck;
extern LONG BlinkPhase;
extern LONG PropertiesOpen;
extern LONG EnvelopeOpening;

extern HWND MainWindow;

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
