#include "app/mainwnd.h"

#include <climits>

#include "about/about_box.h"
#include "app/contextmenu.h"
#include "mail/inbox.h"
#include "mail/mapi_binding.h"
#include "mail/tip_text.h"
#include "notify/check_notifications.h"
#include "notify/envelope_window.h"
#include "platform/clock.h"
#include "platform/gdi_count.h"
#include "platform/help.h"
#include "platform/outward.h"
#include "props/property_sheet.h"
#include "settings/custom_notifications.h"
#include "settings/settings.h"

LONG SecondsSinceCheck;
LONG BlinkPhase;
LONG PropertiesOpen;
LONG EnvelopeOpening;

HWND MainWindow;

namespace {

// Design rationale: the mail system's compose window, its logon dialog, the property sheet and
// the boxes a check may show run modal loops through which the icon's menu and WM_CLOSE still
// arrive. Exit taken at once there would unbind the mail library under MAPISendMail's or
// MAPILogon's running code, or destroy the sheet under its OK handling: both crash. So Exit,
// and WM_CLOSE, wait until the last of those windows has closed: start-up and every check
// count as one.
LONG ModalWindowsOpen;
bool ExitWaiting;

struct ModalWindowScope {
    HWND window;
    explicit ModalWindowScope(HWND w) : window(w) { ++ModalWindowsOpen; }
    ~ModalWindowScope()
    {
        if (--ModalWindowsOpen == 0 && ExitWaiting) {
            ExitWaiting = false;
            PostMessageA(window, WM_CLOSE, 0, 0);
        }
    }
    ModalWindowScope(const ModalWindowScope &) = delete;
    ModalWindowScope &operator=(const ModalWindowScope &) = delete;
};

// True when the exit has to wait for a modal window to close.
bool ExitMustWait()
{
    if (ModalWindowsOpen == 0)
        return false;
    ExitWaiting = true;
    return true;
}

// A check, which may show the mail system's dialogs or the out-of-memory box.
void RunCheck(HWND window, bool notifyAgain)
{
    ModalWindowScope modal(window);
    CheckForNewMail(window, notifyAgain);
}

// A first run shows the setup message and the property sheet before anything else.
bool IsFirstRun() { return AppSettings.Audio == -1; }

void FailStart(HWND window, const char *text)
{
    MessageBoxA(window, text, "Quillbell", MB_ICONERROR);
    PostMessageA(window, WM_CLOSE, 0, 0);
}

LRESULT OnCreate(HWND window)
{
    MainWindow = window;
    CheckListener = &NotificationListener;
    ModalWindowScope modal(window); // the logon's dialogs, the first run's box and sheet
    SetBusyCursor(true);
    LoadSettings();
    LoadCustomNotifications();

    if (BindMapi() != 0) {
        FailStart(window, "Error initializing MAPI. Can't do much without it.");
        return 0;
    }
    bool firstRun = IsFirstRun();
    // A server that cannot be reached yet (started before the network) is no reason to end:
    // the tip says so and the checks log on again.
    if (!firstRun && !LogOnMapiWhenReachable(window) && !MapiLogonDeferred) {
        FailStart(window, "Error logging on to MAPI. Can't do much without it.");
        return 0;
    }
    if (firstRun) {
        AppSettings.Audio = 1;
        MessageBoxA(window,
                    "Quillbell will now display the properties dialog. Verify that the mail "
                    "program path is correct, and click OK.",
                    "Quillbell Setup", MB_ICONINFORMATION);
        SendMessageA(window, WM_COMMAND, IDM_PROPERTIES, 0);
        // The sheet has closed: log on now, so that a first run finds mail without a restart.
        // A failure was already told by the logon; the checks then find nothing.
        if (MapiSession == 0)
            LogOnMapiWhenReachable(window);
    }
    if (!AddTrayIcon(window, TRAY_ICON_ID, PlainIcon, TipText)) {
        FailStart(window, "Unable to add taskbar notify icon. Not much point in sticking around.");
        return 0;
    }
    RunCheck(window, false);
    SetTimer(window, IDT_TICK, 1000, nullptr);
    SecondsSinceCheck = 0;
    SetBusyCursor(false);
    return 0;
}

LRESULT OnDestroy(HWND window)
{
    KillTimer(window, IDT_TICK);
    CloseHelp(window);
    DeleteTrayIcon(window, TRAY_ICON_ID);
    if (MapiSession != 0)
        LogOffMapi(window);
    UnbindMapi();
    FreeCustomNotifications();
    PostQuitMessage(0);
    return 0;
}

// The picture for the counts alone, without the blink; null while the icon is to be hidden.
HICON SteadyIcon()
{
    if (NumNew > 0)
        return AlertIcon;
    if (AppSettings.HideWhenNoMail)
        return nullptr;
    return UnreadCount != 0 && AppSettings.ShowUnread ? UnreadIcon : PlainIcon;
}

void ShowSteadyIcon(HWND window)
{
    if (HICON icon = SteadyIcon())
        ModifyTrayIcon(window, TRAY_ICON_ID, icon, TipText);
    else
        HideTrayIcon(window, TRAY_ICON_ID);
}

// The interval as the tick counts it: minutes beyond what seconds in a LONG can count (68
// years) are that many, so neither Check Now's minutes × 60 nor the tick's count overflows.
LONG CheckIntervalMinutes()
{
    constexpr LONG MOST = LONG_MAX / 60;
    return AppSettings.CheckMinutes < MOST ? AppSettings.CheckMinutes : MOST;
}

void OnTick(HWND window)
{
    ++SecondsSinceCheck;
    if (AppSettings.CheckMinutes >= 0 && SecondsSinceCheck / 60 >= CheckIntervalMinutes()) {
        KillTimer(window, IDT_TICK);
        RunCheck(window, false);
        SetTimer(window, IDT_TICK, 1000, nullptr);
        SecondsSinceCheck = 0;
        // The icon may have been removed while there was no new mail.
        if (NumNew > 0 && AppSettings.HideWhenNoMail)
            AddTrayIcon(window, TRAY_ICON_ID, AlertIcon, TipText);
    }
    if (Blinking)
        ModifyTrayIcon(window, TRAY_ICON_ID, BlinkPhase ? AlertRevIcon : AlertIcon, TipText);
    else
        ShowSteadyIcon(window);
    if (!Acknowledged)
        BlinkPhase = !BlinkPhase;
}

LRESULT OnTimer(HWND window, UINT_PTR id)
{
    if (id == IDT_TICK) {
        OnTick(window);
    } else if (id == IDT_HOLD) {
        KillTimer(window, IDT_HOLD);
        SendMessageA(window, WM_COMMAND, IDM_ENVELOPEINFO, 0);
    }
    return 0;
}

void Acknowledge()
{
    Acknowledged = 1;
    BlinkPhase = 0;
    Blinking = 0;
}

LRESULT OnTrayIcon(HWND window, LPARAM mouseMessage)
{
    switch (mouseMessage) {
    case WM_LBUTTONDOWN:
        if (NumNew > 0 && !Acknowledged)
            ModifyTrayIcon(window, TRAY_ICON_ID, AlertIcon, TipText);
        Acknowledge();
        SetTimer(window, IDT_HOLD, 1000, nullptr);
        break;
    case WM_LBUTTONDBLCLK: SendMessageA(window, WM_COMMAND, IDM_RUNMAIL, 0); break;
    case WM_RBUTTONDOWN: {
        if (NumNew > 0 && !Acknowledged) {
            Acknowledge();
            ModifyTrayIcon(window, TRAY_ICON_ID, AlertIcon, TipText);
        }
        POINT cursor = {};
        GetCursorPos(&cursor);
        ShowContextMenu(window, IDR_CONTEXTMENU, 0, IDM_RUNMAIL, cursor.x, cursor.y);
        break;
    }
    case WM_LBUTTONUP: KillTimer(window, IDT_HOLD); break;
    default: break;
    }
    return 0;
}

void RunMail(HWND window)
{
    if (AppSettings.MailPath[0] == '\0')
        return;
    SetBusyCursor(true);
    if (AppSettings.MailSystem == 0)
        OutwardActions.ShellExecuteA(window, "open", AppSettings.MailPath, nullptr, nullptr,
                                     SW_SHOWNORMAL);
    else
        OutwardActions.WinExec(AppSettings.MailPath, SW_SHOWNORMAL);
    // Stored even when the program failed to start: the user asked to see the mail.
    FormatLocalNow(AppSettings.LastInbox, sizeof AppSettings.LastInbox);
    RegKeyGuard key(OpenRegKey(HKEY_CURRENT_USER, SettingsKeyPath, true));
    if (key)
        WriteRegString(key, "LastInbox", AppSettings.LastInbox, sizeof AppSettings.LastInbox);
    SetBusyCursor(false);
}

void ShowEnvelopeInformation(HWND window)
{
    if (NumNew <= 0) {
        OutwardActions.MessageBeep(0);
        return;
    }
    if (EnvelopeOpening)
        return;
    EnvelopeOpening = 1;
    KillTimer(window, IDT_TICK);
    ShowEnvelopeWindow(window);
    EnvelopeOpening = 0;
    SetTimer(window, IDT_TICK, 1000, nullptr);
}

void CheckNow(HWND window)
{
    SecondsSinceCheck = CheckIntervalMinutes() * 60;
    SendMessageA(window, WM_TIMER, IDT_TICK, 0);
}

void SendMail(HWND window)
{
    ModalWindowScope modal(window);
    SendMailDialog("", "");
}

void Exit(HWND window)
{
    if (!ExitMustWait())
        DestroyWindow(window);
}

void ShowProperties(HWND window)
{
    SetBusyCursor(true);
    if (!PropertiesOpen) {
        ModalWindowScope modal(window);
        PropertiesOpen = 1;
        KillTimer(window, IDT_TICK);
        // The icon stays in sight while the sheet is open, even with no new mail.
        if (AppSettings.HideWhenNoMail)
            AddTrayIcon(window, TRAY_ICON_ID, PlainIcon, TipText);
        ShowPropertiesSheet(window);
        PropertiesOpen = 0;
        SetTimer(window, IDT_TICK, 1000, nullptr);
    }
    SetBusyCursor(false);
}

void ShowAbout(HWND window) { ShowAboutBox(window); }

void ShowHelpTopics(HWND window)
{
    if (!ShowHelp(window, HELP_FINDER, 0))
        MessageBoxA(GetFocus(), "Unable to activate help", "Quillbell", MB_ICONERROR);
}

LRESULT OnCommand(HWND window, WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case IDM_RUNMAIL: RunMail(window); return 0;
    case IDM_SENDMAIL: SendMail(window); return 0;
    case IDM_ENVELOPEINFO: ShowEnvelopeInformation(window); return 0;
    case IDM_CHECKNOW: CheckNow(window); return 0;
    case IDM_PROPERTIES: ShowProperties(window); return 0;
    case IDM_NOTIFYAGAIN: RunCheck(window, true); return 0;
    case IDM_ABOUT: ShowAbout(window); return 0;
    case IDM_HELPTOPICS: ShowHelpTopics(window); return 0;
    case IDM_EXIT: Exit(window); return 0;
    default: return DefWindowProcA(window, WM_COMMAND, wParam, lParam);
    }
}

// The shell has restarted and forgotten every icon: put ours back as the state has it.
LRESULT OnTaskbarCreated(HWND window)
{
    ForgetTrayIcon();
    if (HICON icon = SteadyIcon())
        AddTrayIcon(window, TRAY_ICON_ID, icon, TipText);
    return 0;
}

LRESULT OnPaint(HWND window)
{
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    return 0;
}

} // namespace

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // 0 when the registration failed: then every WM_NULL would pass for a shell restart, so
    // it is asked for again until it succeeds.
    static UINT TaskbarCreated = 0;
    if (TaskbarCreated == 0)
        TaskbarCreated = RegisterWindowMessageA("TaskbarCreated");
    if (TaskbarCreated != 0 && message == TaskbarCreated)
        return OnTaskbarCreated(window);
    if (message == GdiCountMessage() && message != 0)
        return GdiObjectsHeld;
    switch (message) {
    case WM_CREATE: return OnCreate(window);
    case WM_DESTROY: return OnDestroy(window);
    case WM_PAINT: return OnPaint(window);
    case WM_TIMER: return OnTimer(window, wParam);
    case WM_TRAYICON: return OnTrayIcon(window, lParam);
    case WM_SHOWALERTICON:
        if (AppSettings.HideWhenNoMail)
            AddTrayIcon(window, TRAY_ICON_ID, AlertIcon, TipText);
        return 0;
    case WM_REFRESHICON: ShowSteadyIcon(window); return 0;
    case WM_COMMAND: return OnCommand(window, wParam, lParam);
    case WM_CLOSE: return ExitMustWait() ? 0 : DefWindowProcA(window, message, wParam, lParam);
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}
