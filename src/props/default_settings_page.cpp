/*
 * Shows the settings in the controls and takes them back as a whole when OK is pressed. Until then
 * an edit lives only in its control. Apply reads the controls into a PageValues and checks it
 * before copying it into AppSettings, rebinding the mail library if needed, saving, and updating
 * the Startup shortcut and the tray tip. DefaultPageState keeps what was found at opening, so that
 * Apply can tell what has to change. A failed check or a library that cannot be bound keeps the
 * sheet open.
 */
#include "props/default_settings_page.h"

#include <commctrl.h>

#include <cstring>

#include "mail/mapi_binding.h"
#include "mail/tip_text.h"
#include "notify/media.h"
#include "platform/dialog_helpers.h"
#include "platform/help.h"
#include "platform/process_state.h"
#include "platform/tray_icon.h"
#include "props/property_sheet.h"
#include "props/startup_shortcut.h"
#include "res/resource.h"
#include "settings/settings.h"

namespace {

const char InputErrorCaption[] = "Quillbell Input Error";

// What the controls hold when OK is pressed.
struct PageValues {
    LONG HideWhenNoMail, ShowUnread, DisplayEnvelope, Audio, PlayMediaFile, OnlyNotifyCustom;
    // The text sizes must match those in Settings, because CopyIntoSettings copies whole arrays by
    // the size of the destination.
    char MediaFile[MEDIAFILE_SIZE];
    char MailPath[MAILPATH_SIZE];
    char Profile[PROFILE_SIZE];
    LONG CheckMinutes;
    LONG MailSystem;
};

void OnInitDialog(HWND page, DefaultPageState &state)
{
    SetBusyCursor(true);
    const Settings &s = AppSettings;
    // The limits leave room for the terminating zero, so whatever can be typed also fits when
    // ReadControls fetches it.
    SendDlgItemMessageA(page, IDC_DEFAULT_MAILPATH, EM_LIMITTEXT, MAILPATH_SIZE - 1, 0);
    SendDlgItemMessageA(page, IDC_DEFAULT_PROFILE, EM_LIMITTEXT, PROFILE_SIZE - 1, 0);
    SendDlgItemMessageA(page, IDC_DEFAULT_MEDIAFILE, EM_LIMITTEXT, MEDIAFILE_SIZE - 1, 0);
    SetDlgItemTextA(page, IDC_DEFAULT_MAILPATH, s.MailPath);
    SetDlgItemTextA(page, IDC_DEFAULT_PROFILE, s.Profile);
    SetDlgItemTextA(page, IDC_DEFAULT_MEDIAFILE, s.MediaFile);
    Check(page, IDC_DEFAULT_DISPLAYENVELOPE, s.DisplayEnvelope);
    Check(page, IDC_DEFAULT_AUDIO, s.Audio);
    Check(page, IDC_DEFAULT_PLAYMEDIAFILE, s.PlayMediaFile);
    Check(page, IDC_DEFAULT_HIDEWHENNOMAIL, s.HideWhenNoMail);
    Check(page, IDC_DEFAULT_SHOWUNREAD, s.ShowUnread);
    SetDlgItemInt(page, IDC_DEFAULT_CHECKMINUTES, static_cast<UINT>(s.CheckMinutes), TRUE);
    Check(page, IDC_DEFAULT_ONLYNOTIFYCUSTOM, s.OnlyNotifyCustom);
    SendDlgItemMessageA(page, IDC_DEFAULT_MAILSYSTEM, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>("MS Exchange or other MAPI"));
    SendDlgItemMessageA(page, IDC_DEFAULT_MAILSYSTEM, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>("CC-Mail"));
    StartupEntry entry = ProbeStartupEntry(page);
    state.ShortcutPresent = entry.present;
    // A disabled box keeps the state set below, so FollowStartupCheckBox later sees no difference
    // and leaves the shortcut alone.
    if (entry.foreignCopy)
        EnableWindow(GetDlgItem(page, IDC_DEFAULT_STARTUP), FALSE);
    Check(page, IDC_DEFAULT_STARTUP, state.ShortcutPresent);
    // An index the list does not hold (a hand-edited registry) selects nothing.
    SendDlgItemMessageA(page, IDC_DEFAULT_MAILSYSTEM, CB_SETCURSEL,
                        static_cast<WPARAM>(s.MailSystem), 0);
    // Kept apart because Apply overwrites AppSettings.MailSystem before it asks whether the choice
    // has changed.
    state.MailSystemAtOpen = s.MailSystem;
    SetBusyCursor(false);
}

// Plays the path as it stands in the field, before OK and without the checks of CheckValues.
void PlayMediaField(HWND page)
{
    char path[MEDIAFILE_SIZE] = "";
    GetDlgItemTextA(page, IDC_DEFAULT_MEDIAFILE, path, sizeof path);
    PlayMedia(page, path);
}

void OnCommand(HWND page, int id)
{
    switch (id) {
    case IDC_DEFAULT_BROWSEPROGRAM:
        BrowseIntoField(page, IDC_DEFAULT_MAILPATH, IDS_FILTER_MAILPROGRAM, 100,
                        "Find Mail Program");
        break;
    case IDC_DEFAULT_BROWSEMEDIA:
        BrowseIntoField(page, IDC_DEFAULT_MEDIAFILE, IDS_FILTER_MEDIA, 256, "Choose Media File");
        break;
    case IDC_DEFAULT_PLAY: PlayMediaField(page); break;
    default: break;
    }
}

PageValues ReadControls(HWND page)
{
    // Starting from zeros leaves each text empty and terminated even if its control yields
    // nothing.
    PageValues v = {};
    v.HideWhenNoMail = Checked(page, IDC_DEFAULT_HIDEWHENNOMAIL);
    v.ShowUnread = Checked(page, IDC_DEFAULT_SHOWUNREAD);
    v.DisplayEnvelope = Checked(page, IDC_DEFAULT_DISPLAYENVELOPE);
    v.Audio = Checked(page, IDC_DEFAULT_AUDIO);
    v.PlayMediaFile = Checked(page, IDC_DEFAULT_PLAYMEDIAFILE);
    GetDlgItemTextA(page, IDC_DEFAULT_MEDIAFILE, v.MediaFile, sizeof v.MediaFile);
    GetDlgItemTextA(page, IDC_DEFAULT_MAILPATH, v.MailPath, sizeof v.MailPath);
    GetDlgItemTextA(page, IDC_DEFAULT_PROFILE, v.Profile, sizeof v.Profile);
    // Text that does not begin with a number, or one out of range, reads as 0.
    v.CheckMinutes =
        static_cast<LONG>(GetDlgItemInt(page, IDC_DEFAULT_CHECKMINUTES, nullptr, TRUE));
    v.MailSystem =
        static_cast<LONG>(SendDlgItemMessageA(page, IDC_DEFAULT_MAILSYSTEM, CB_GETCURSEL, 0, 0));
    v.OnlyNotifyCustom = Checked(page, IDC_DEFAULT_ONLYNOTIFYCUSTOM);
    return v;
}

// The first failing check's message, with the focus on the field at fault; true when all pass.
bool CheckValues(HWND page, const PageValues &v)
{
    // The tests run in order and stop at the first failure. An interval typed as "abc" reads as 0
    // and is refused, as are -5 and 10001, while 1 and 10000 pass. The media file is tested only
    // when it is to be played, so a stale path does no harm while that box is clear.
    const char *problem = nullptr;
    int field = 0;
    if (!FileExists(v.MailPath)) {
        problem = "Can't find specified mail program.";
        field = IDC_DEFAULT_MAILPATH;
    } else if (v.CheckMinutes < 1 || v.CheckMinutes > 10000) {
        problem = "Please enter a number between 1 and 10,000.";
        field = IDC_DEFAULT_CHECKMINUTES;
    } else if (v.PlayMediaFile && v.MediaFile[0] == '\0') {
        problem = "You must specify a media file.";
        field = IDC_DEFAULT_MEDIAFILE;
    } else if (v.PlayMediaFile && !FileExists(v.MediaFile)) {
        problem = "Can't find specified media file.";
        field = IDC_DEFAULT_MEDIAFILE;
    }
    if (problem == nullptr)
        return true;
    MessageBoxA(page, problem, InputErrorCaption, MB_ICONERROR | MB_OK);
    // Done after the message box has closed, since closing it gives the focus back to where it
    // was.
    SetFocus(GetDlgItem(page, field));
    return false;
}

// Changes memory only; SaveSettings does the storing. MapiDLL is not among the values, because
// RebindMailSystem derives it from MailSystem.
void CopyIntoSettings(const PageValues &v)
{
    Settings &s = AppSettings;
    s.HideWhenNoMail = v.HideWhenNoMail;
    s.ShowUnread = v.ShowUnread;
    s.DisplayEnvelope = v.DisplayEnvelope;
    s.Audio = v.Audio;
    s.PlayMediaFile = v.PlayMediaFile;
    memcpy(s.MediaFile, v.MediaFile, sizeof s.MediaFile);
    memcpy(s.MailPath, v.MailPath, sizeof s.MailPath);
    memcpy(s.Profile, v.Profile, sizeof s.Profile);
    s.CheckMinutes = v.CheckMinutes;
    s.MailSystem = v.MailSystem;
    s.OnlyNotifyCustom = v.OnlyNotifyCustom;
}

// Acts only when the box differs from what was found at opening: ticked with no shortcut creates
// one, cleared with a shortcut removes it, and the two equal cases touch nothing.
void FollowStartupCheckBox(HWND page, const DefaultPageState &state)
{
    bool wanted = IsDlgButtonChecked(page, IDC_DEFAULT_STARTUP) == BST_CHECKED;
    if (wanted && !state.ShortcutPresent) {
        char target[STARTUP_PATH_SIZE], link[STARTUP_PATH_SIZE];
        // A result of 0 is a failure, and one equal to the buffer size means the path was cut.
        // Neither may become a shortcut's target.
        DWORD length = GetModuleFileNameA(nullptr, target, sizeof target);
        if (length > 0 && length < sizeof target && StartupShortcutPath(link))
            CreateStartupShortcut(target, link, "Quillbell");
    } else if (!wanted && state.ShortcutPresent) {
        RemoveStartupShortcut();
    }
}

// The library of the newly chosen mail system; false when it cannot be bound.
bool RebindMailSystem(HWND page)
{
    // The session belongs to the library still bound, so it must be ended before UnbindMapi.
    if (MapiSession != 0)
        LogOffMapi(page);
    UnbindMapi();
    LONG system = AppSettings.MailSystem;
    // Index 1 is CC-Mail in the order OnInitDialog adds the entries; it gets MAPIVI32.DLL, as 3
    // does, and index 0 gets MAPI32.DLL.
    lstrcpynA(AppSettings.MapiDLL, system == 1 || system == 3 ? "MAPIVI32.DLL" : "MAPI32.DLL",
              sizeof AppSettings.MapiDLL);
    // Only the binding decides the result. After a failed logon this still returns true, and Apply
    // keeps the new mail system.
    if (BindMapi() != BIND_OK) {
        MessageBoxA(page, "Error initializing MAPI.", "Quillbell", MB_ICONERROR);
        return false;
    }
    LogOnMapi(page); // a failed logon tells its own error
    return true;
}

// Nothing is stored until the checks pass, so a refused OK leaves the settings as they were. If
// the mail system goes from 0 to 1 and MAPIVI32.DLL cannot be bound, MailSystem returns to 0 and
// MapiDLL to its former name, while the other new values are saved.
LRESULT Apply(HWND page, const DefaultPageState &state)
{
    PageValues v = ReadControls(page);
    if (!CheckValues(page, v))
        return PSNRET_INVALID_NOCHANGEPAGE;
    // RebindMailSystem overwrites the library's name before it knows whether the binding works, so
    // the old name is set aside first.
    char workingLibrary[MAPIDLL_SIZE];
    memcpy(workingLibrary, AppSettings.MapiDLL, sizeof workingLibrary);
    CopyIntoSettings(v);
    bool changed = AppSettings.MailSystem != state.MailSystemAtOpen;
    if (changed && !RebindMailSystem(page)) {
        // Refused: the rest is stored, but the mail system stays the one that worked, so the
        // next start binds it again instead of ending.
        AppSettings.MailSystem = state.MailSystemAtOpen;
        memcpy(AppSettings.MapiDLL, workingLibrary, sizeof AppSettings.MapiDLL);
        SaveSettings();
        FollowStartupCheckBox(page, state);
        return PSNRET_INVALID_NOCHANGEPAGE;
    }
    // Saved after the rebinding, so that the stored library name belongs to the stored mail
    // system.
    SaveSettings();
    FollowStartupCheckBox(page, state);
    // The text must be composed first, as the next call shows TipText. The null icon leaves the
    // picture alone.
    UpdateTipText();
    ModifyTrayIcon(PropertiesOwner, TRAY_ICON_ID, nullptr, TipText);
    return PSNRET_NOERROR;
}

// A dialog procedure's return value only says that the notification was handled; the sheet reads
// the actual answer from DWLP_MSGRESULT.
INT_PTR Answer(HWND page, LRESULT result)
{
    SetWindowLongPtrA(page, DWLP_MSGRESULT, result);
    return TRUE;
}

// Cancel needs no case here, since the edits have not left the controls.
INT_PTR OnNotify(HWND page, DefaultPageState &state, const NMHDR *header)
{
    switch (header->code) {
    case PSN_SETACTIVE: AppSettings.LastPropPage = PAGE_DEFAULT_SETTINGS; return Answer(page, 0);
    case PSN_HELP:
        ShowHelp(page, HELP_CONTEXT, IDH_DEFAULT_SETTINGS); // a failure is not reported
        return TRUE;
    case PSN_APPLY: {
        SetBusyCursor(true);
        LRESULT result = Apply(page, state);
        SetBusyCursor(false);
        return Answer(page, result);
    }
    default: return FALSE;
    }
}

} // namespace

INT_PTR CALLBACK DefaultSettingsPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
        KeepPageState(page, lParam);
    auto *state = PageState<DefaultPageState>(page);
    if (state == nullptr)
        return FALSE;
    switch (message) {
    case WM_INITDIALOG: OnInitDialog(page, *state); return TRUE;
    case WM_COMMAND: OnCommand(page, LOWORD(wParam)); return FALSE;
    case WM_NOTIFY: return OnNotify(page, *state, reinterpret_cast<const NMHDR *>(lParam));
    default: return FALSE;
    }
}
