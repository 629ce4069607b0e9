// What the end-to-end tests do as the user and the shell would, and what they read back as
// the user sees it: the notification area's icons and their pixels, the rows of a list view
// in another process, the dialogs of a process and their controls.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <vector>

// The icons of the notification area: without a window manager, Wine shows it as the
// top-level window "Wine System Tray", each icon a child window of it.
std::vector<HWND> TrayIconWindows();

// The tip the shell shows for a notification-area icon (read from the shell's tooltip).
std::string TrayIconTip(HWND icon);

// The distinct colours (RGB) of the screen inside a window, as a user would see them.
std::set<COLORREF> ColoursOnScreen(HWND window);

// One row of a list view: the text of each column, its image, and whether it is selected.
struct ListRow {
    std::vector<std::string> texts;
    int image = -1;
    bool selected = false;
};
// Every row of a list view owned by another process. The item record and the text buffer are
// placed in that process, where the list view writes them.
std::vector<ListRow> ReadListView(HWND list, int columns);
// The header texts of a list view's first `columns` columns.
std::vector<std::string> ReadListColumns(HWND list, int columns);

// The texts of a tree view's items owned by another process, top level first, in order, each
// followed by its children.
std::vector<std::string> ReadTreeView(HWND tree);
// The text of the tree view's selected item, empty when none.
std::string SelectedTreeItem(HWND tree);
// The first window below `parent` of that class, at any depth.
HWND FindDescendant(HWND parent, const char *className);

// A top-level window of the process whose caption is exactly `caption`, or none.
HWND TopLevelWithCaption(DWORD processId, const std::string &caption);
// The text of a control of another process's window (WM_GETTEXT is carried across processes).
std::string ControlText(HWND dialog, int id);
