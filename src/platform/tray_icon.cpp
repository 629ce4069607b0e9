#include "platform/tray_icon.h"

#include <shellapi.h>

#include "platform/outward.h"
#include "platform/process_state.h"
#include "platform/text.h"

namespace {

// The shell of the day reads the first, 88-byte form of the structure.
constexpr DWORD NOTIFYICONDATA_SIZE = NOTIFYICONDATAA_V1_SIZE;
static_assert(NOTIFYICONDATAA_V1_SIZE == 88, "the tray structure is 88 bytes");

// What the shell was last told about the icon. The tick shows the icon every second, mostly
// unchanged; each message to the notification area costs the tray host, the server and the X
// server a round of work, so a message that would change nothing is not sent.
enum class Known { Nothing, Shown, Absent };
struct ShownIcon {
    Known state = Known::Nothing;
    HWND window = nullptr;
    UINT id = 0;
    HICON icon = nullptr; // null: the picture is not known
    char tip[64] = "";    // as far as the shell keeps it
};
ShownIcon Shown;

void CutTip(char (&out)[64], const char *tip) { CopyCut(out, sizeof out, tip); }

bool SameAsShown(HWND window, UINT id, HICON icon, const char *tip)
{
    if (Shown.state != Known::Shown || Shown.window != window || Shown.id != id)
        return false;
    if (icon != nullptr && icon != Shown.icon)
        return false;
    char cut[64];
    CutTip(cut, tip);
    return lstrcmpA(cut, Shown.tip) == 0;
}

void NoteShown(BOOL ok, HWND window, UINT id, HICON icon, const char *tip)
{
    if (!ok) {
        Shown.state = Known::Nothing;
        return;
    }
    bool sameIcon = Shown.state == Known::Shown && Shown.window == window && Shown.id == id;
    Shown.icon = icon != nullptr ? icon : sameIcon ? Shown.icon : nullptr;
    Shown.state = Known::Shown;
    Shown.window = window;
    Shown.id = id;
    CutTip(Shown.tip, tip);
}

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
        CopyCut(data.szTip, 64, tip);
    return OutwardActions.Shell_NotifyIconA(message, &data);
}

} // namespace

BOOL AddTrayIcon(HWND window, UINT id, HICON icon, const char *tip)
{
    BOOL ok = NotifyIcon(NIM_ADD, window, id, NIF_MESSAGE | NIF_ICON | NIF_TIP, icon, tip);
    NoteShown(ok, window, id, icon, tip);
    return ok;
}

BOOL ModifyTrayIcon(HWND window, UINT id, HICON icon, const char *tip)
{
    if (SameAsShown(window, id, icon, tip))
        return TRUE;
    UINT flags = icon != nullptr ? NIF_MESSAGE | NIF_ICON | NIF_TIP : NIF_MESSAGE | NIF_TIP;
    BOOL ok = NotifyIcon(NIM_MODIFY, window, id, flags, icon, tip);
    NoteShown(ok, window, id, icon, tip);
    return ok;
}

BOOL DeleteTrayIcon(HWND window, UINT id)
{
    NOTIFYICONDATAA data = {};
    data.cbSize = NOTIFYICONDATA_SIZE;
    data.hWnd = window;
    data.uID = id;
    BOOL ok = OutwardActions.Shell_NotifyIconA(NIM_DELETE, &data);
    // Removed now, or it was not there.
    Shown = ShownIcon();
    Shown.state = Known::Absent;
    Shown.window = window;
    Shown.id = id;
    return ok;
}

BOOL HideTrayIcon(HWND window, UINT id)
{
    if (Shown.state == Known::Absent && Shown.window == window && Shown.id == id)
        return TRUE;
    return DeleteTrayIcon(window, id);
}

void ForgetTrayIcon() { Shown = ShownIcon(); }
