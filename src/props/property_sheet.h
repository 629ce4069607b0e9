// The two-page property sheet, "Default Settings" and "Custom Notification".
#pragma once

#include <windows.h>

// The page indexes, as LastPropPage holds them.
constexpr LONG PAGE_DEFAULT_SETTINGS = 0;
constexpr LONG PAGE_CUSTOM_NOTIFICATION = 1;

// Runs the sheet modally over parent (the main window) and returns when it closes.
void ShowPropertiesSheet(HWND parent);

// The window the open sheet was given: the main window, whose tray icon the pages update.
extern HWND PropertiesOwner;

// A page's own record: the sheet puts it in the page's lParam, WM_INITDIALOG keeps it with
// the page, and every later message finds it there. Null before WM_INITDIALOG (a property
// sheet sends a page a few messages first).
void KeepPageState(HWND page, LPARAM initLParam);
template <typename State>
State *PageState(HWND page)
{
    return reinterpret_cast<State *>(GetWindowLongPtrA(page, DWLP_USER));
}
