#include "app/tray.h"

#include <shellapi.h>

#include "app/mainwnd.h"
#include "platform/outward.h"
#include "mail/inbox.h"
#include "settings/settings.h"

char TipText[TIPTEXT_SIZE];

namespace {

// The shell of the day reads the first, 88-byte form of the structure.
constexpr DWORD NOTIFYICONDATA_SIZE = NOTIFYICONDATAA_V1_SIZE;
static_assert(NOTIFYICONDATAA_V1_SIZE == 88, "the tray structure is 88 bytes");

BOOL NotifyIcon(DWORD message, HWND window, UINT id, UINT flags, HICON icon, const char *tip)
{
    NOTIFYICONDATAA data = {};
    data.cbSize = NOTIFYICONDATA_SIZE;
    data.hWnd = window;
    data.uID = id;
    data.uFlags = flags;
    data.uCallbackMessage = WM_TRAYICON;
    data.hIcon = icon;
    if (tip != nullptr)
        lstrcpynA(data.szTip, tip, 64);
    return OutwardActions.Shell_NotifyIconA(message, &data);
}

} // namespace

BOOL AddTrayIcon(HWND window, UINT id, HICON icon, const char *tip)
{
    return NotifyIcon(NIM_ADD, window, id, NIF_MESSAGE | NIF_ICON | NIF_TIP, icon, tip);
}

BOOL ModifyTrayIcon(HWND window, UINT id, HICON icon, const char *tip)
{
    UINT flags = icon != nullptr ? NIF_MESSAGE | NIF_ICON | NIF_TIP : NIF_MESSAGE | NIF_TIP;
    return NotifyIcon(NIM_MODIFY, window, id, flags, icon, tip);
}

BOOL DeleteTrayIcon(HWND window, UINT id)
{
    NOTIFYICONDATAA data = {};
    data.cbSize = NOTIFYICONDATA_SIZE;
    data.hWnd = window;
    data.uID = id;
    return OutwardActions.Shell_NotifyIconA(NIM_DELETE, &data);
}

void UpdateTipText()
{
    if (AppSettings.ShowUnread) {
        char unread[16] = "No";
        if (UnreadCount != 0)
            wsprintfA(unread, "%d", static_cast<int>(UnreadCount));
        if (NumNew <= 0)
            wsprintfA(TipText, "No new mail, %s unread", unread);
        else
            wsprintfA(TipText, "%d new, %s unread", static_cast<int>(NumNew), unread);
    } else if (NumNew == 1) {
        lstrcpynA(TipText, "You have 1 new message.", TIPTEXT_SIZE);
    } else if (NumNew > 1) {
        wsprintfA(TipText, "You have %d new messages.", static_cast<int>(NumNew));
    } else {
        lstrcpynA(TipText, "No new mail.", TIPTEXT_SIZE);
    }
}
