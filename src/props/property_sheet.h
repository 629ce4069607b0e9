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
