/*
 * Shows modeless message windows that share two globals. ShowMessageWindow places each window at
 * NextMessageWindowPos and then advances that position for the next one. ActiveMessageWindow
 * follows whichever window was last shown or activated; both Close and WM_DESTROY clear it, but
 * only while it still names the window that is going.
 */
#include "notify/message_window.h"

#include "notify/cascade.h"
#include "platform/process_state.h"
#include "res/resource.h"

POINT NextMessageWindowPos = {0, 0};

namespace {

void Close(HWND window)
{
    SetBusyCursor(true);
    if (ActiveMessageWindow == window)
        ActiveMessageWindow = nullptr;
    // A dialog made with CreateDialogParamA is ended by DestroyWindow, not EndDialog. WM_DESTROY
    // arrives before this call returns.
    DestroyWindow(window);
    SetBusyCursor(false);
}

} // namespace

bool ShowMessageWindow(HWND owner, const char *author, const char *subject, const char *received,
                       const char *message)
{
    HWND window = CreateDialogParamA(InstanceHandle, MAKEINTRESOURCEA(IDD_MESSAGEWINDOW), owner,
                                     MessageWindowProc, 0);
    if (window == nullptr)
        return false;
    SetDlgItemTextA(window, IDC_MESSAGE_AUTHOR, author);
    SetDlgItemTextA(window, IDC_MESSAGE_SUBJECT, subject);
    SetDlgItemTextA(window, IDC_MESSAGE_RECEIVED, received);
    SetDlgItemTextA(window, IDC_MESSAGE_TEXT, message);
    SetWindowPos(window, HWND_TOPMOST, NextMessageWindowPos.x, NextMessageWindowPos.y, 0, 0,
                 SWP_NOSIZE | SWP_SHOWWINDOW);
    ActiveMessageWindow = window;

    RECT rect = {};
    // The next position depends on this window's real size, known only once it exists; the zeroed
    // rect makes a failed call count as size 0 by 0.
    GetWindowRect(window, &rect);
    NextMessageWindowPos =
        NextCascadePosition(NextMessageWindowPos, {rect.right - rect.left, rect.bottom - rect.top},
                            GetSystemMetrics(SM_CYCAPTION),
                            {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
    return true;
}

INT_PTR CALLBACK MessageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        SetBusyCursor(true);
        SetBusyCursor(false);
        return TRUE;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE)
            ActiveMessageWindow = window;
        return 0;
    case WM_COMMAND:
        // The whole wParam is compared, so the notification code in its high word must be 0, as it
        // is for a button click.
        if (wParam == IDOK || wParam == IDCANCEL)
            Close(window);
        return 0;
    case WM_DESTROY:
        // Also destroyed with its owner at shutdown: the loop must not be left a dead handle.
        if (ActiveMessageWindow == window)
            ActiveMessageWindow = nullptr;
        return 0;
    default: return 0;
    }
}
