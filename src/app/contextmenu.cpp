#include "app/contextmenu.h"

#include "app/mainwnd.h"
#include "mail/inbox.h"
#include "settings/settings.h"

namespace {

// A menu being tracked: TrackPopupMenuEx runs a modal loop that still serves the icon's
// messages, and a second menu opened from inside it would be tracked inside the first.
bool MenuOpen = false;

} // namespace

void SetContextMenuState(HMENU popup)
{
    UINT envelope = NumNew > 0 && !EnvelopeOpening ? MF_ENABLED : MF_GRAYED;
    EnableMenuItem(popup, IDM_ENVELOPEINFO, MF_BYCOMMAND | envelope);
    EnableMenuItem(popup, IDM_NOTIFYAGAIN, MF_BYCOMMAND | envelope);
    EnableMenuItem(popup, IDM_PROPERTIES, MF_BYCOMMAND | (PropertiesOpen ? MF_GRAYED : MF_ENABLED));
    EnableMenuItem(popup, IDM_RUNMAIL,
                   MF_BYCOMMAND | (AppSettings.MailPath[0] != '\0' ? MF_ENABLED : MF_GRAYED));
}

void ShowContextMenu(HWND window, UINT menuId, int popupPosition, UINT defaultCommand, int x, int y)
{
    if (MenuOpen)
        return;
    HMENU menu = LoadMenuA(InstanceHandle, MAKEINTRESOURCEA(menuId));
    if (menu == nullptr)
        return;
    HMENU popup = GetSubMenu(menu, popupPosition);
    if (popup != nullptr) {
        SetMenuDefaultItem(popup, defaultCommand, FALSE);
        SetContextMenuState(popup);
        // A tracked menu closes on a click elsewhere only when its window is in the foreground.
        SetForegroundWindow(window);
        MenuOpen = true;
        TrackPopupMenuEx(popup, TPM_RIGHTALIGN | TPM_RIGHTBUTTON, x, y, window, nullptr);
        MenuOpen = false;
    }
    DestroyMenu(menu);
}
