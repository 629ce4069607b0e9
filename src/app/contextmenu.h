// The icon's popup menu.
#pragma once

#include <windows.h>

void ShowContextMenu(HWND window, UINT menuId, int popupPosition, UINT defaultCommand, int x,
                     int y);
// Greys what cannot be done at the moment.
void SetContextMenuState(HMENU popup);
