// The "Custom Notification" page: the list of rules, and the fields that edit the selected one
// in the live rule table.
#pragma once

#include <windows.h>

// The page's own record, handed over by the sheet in the page's lParam.
struct CustomPageState {
    int SelectedRow = -1; // the list row whose rule the fields show, or -1
};

INT_PTR CALLBACK CustomNotificationPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// The row whose rule the fields of an open page show, or -1.
int SelectedRuleRowOf(HWND page);
