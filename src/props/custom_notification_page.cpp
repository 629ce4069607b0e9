/*
 * Runs the dialog page on which rules are listed, edited, added and removed. A list row carries
 * its table slot in lParam, because row numbers shift while slots stay put. Selecting a row loads
 * its rule into the fields; leaving a field, deselecting the row or pressing OK writes them back
 * through CommitRuleFields. SelectedRow ties the fields to their row and must be -1 when they
 * belong to no rule. Edits reach the live table at once; OK saves it and Cancel loads the saved
 * rules again.
 */
#include "props/custom_notification_page.h"

#include <commctrl.h>

#include <cstring>
#include <initializer_list>

#include "notify/media.h"
#include "platform/dialog_helpers.h"
#include "platform/gdi_count.h"
#include "platform/help.h"
#include "platform/process_state.h"
#include "props/property_sheet.h"
#include "props/rule_list.h"
#include "res/resource.h"
#include "settings/settings.h"

namespace {

HWND RuleList(HWND page) { return GetDlgItem(page, IDC_CUSTOM_LIST); }

// Changes the picture alone, so the list's report of it lacks LVIF_STATE and OnItemChanged passes
// over it.
void SetRowImage(HWND list, int row, int image)
{
    LVITEMA item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    item.iImage = image;
    SendMessageA(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

// The entries must stand in the numeric order of the conditions: ShowCondition uses the stored
// condition as the index, and ReadCondition stores the index as the condition.
void AddConditions(HWND page, int id)
{
    for (const char *entry : {"Any", "Equals", "Starts With", "Contains"})
        SendDlgItemMessageA(page, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
    SendDlgItemMessageA(page, id, CB_SETCURSEL, 0, 0);
}

void OnInitDialog(HWND page, CustomPageState &state)
{
    SetBusyCursor(true);
    state.SelectedRow = -1;
    HWND list = RuleList(page);
    FillRuleList(list);
    // Without this style the row's highlight would vanish as soon as a field takes the focus.
    LONG style = GetWindowLongA(list, GWL_STYLE);
    if (!(style & LVS_SHOWSELALWAYS))
        SetWindowLongA(list, GWL_STYLE, style | LVS_SHOWSELALWAYS);
    AddConditions(page, IDC_CUSTOM_AUTHORCOND);
    AddConditions(page, IDC_CUSTOM_SUBJECTCOND);
    SendDlgItemMessageA(page, IDC_CUSTOM_MEDIAFILE, EM_LIMITTEXT, RULE_MEDIAFILE_SIZE, 0);
    SendDlgItemMessageA(page, IDC_CUSTOM_MESSAGE, EM_LIMITTEXT, RULE_MESSAGE_SIZE, 0);
    SendDlgItemMessageA(page, IDC_CUSTOM_AUTHOR, EM_LIMITTEXT, RULE_AUTHOR_SIZE, 0);
    SendDlgItemMessageA(page, IDC_CUSTOM_SUBJECT, EM_LIMITTEXT, RULE_SUBJECT_SIZE, 0);
    EnableRuleFields(page, false);
    SetBusyCursor(false);
}

// A stored condition outside the four shows no choice at all, so that reading the box back
// finds none and keeps the stored one (some list boxes keep their old choice for an index
// they do not have).
void ShowCondition(HWND page, int id, LONG condition)
{
    WPARAM index = condition >= Any && condition <= Contains ? static_cast<WPARAM>(condition)
                                                             : static_cast<WPARAM>(-1);
    SendDlgItemMessageA(page, id, CB_SETCURSEL, index, 0);
}

// The rule lies inside the table, so the caller must hold its lock until this returns.
void LoadRuleFields(HWND page, const CustomNotification &rule)
{
    ShowCondition(page, IDC_CUSTOM_AUTHORCOND, rule.AuthorCond);
    ShowCondition(page, IDC_CUSTOM_SUBJECTCOND, rule.SubjectCond);
    SetDlgItemTextA(page, IDC_CUSTOM_MEDIAFILE, rule.MediaFile);
    SetDlgItemTextA(page, IDC_CUSTOM_MESSAGE, rule.Message);
    SetDlgItemTextA(page, IDC_CUSTOM_AUTHOR, rule.Author);
    SetDlgItemTextA(page, IDC_CUSTOM_SUBJECT, rule.Subject);
    Check(page, IDC_CUSTOM_BEEP, rule.Beep);
    Check(page, IDC_CUSTOM_MESSAGEFLAG, rule.MessageFlag);
    Check(page, IDC_CUSTOM_MEDIAFLAG, rule.MediaFlag);
    Check(page, IDC_CUSTOM_NONOTIFY, rule.NoNotify);
}

// Moving the selection brings one notification for the row that loses it and one for the row that
// gains it. From row 2 to row 5, with row 2 reported first: its fields are committed, SelectedRow
// becomes -1 and the fields are disabled; then SelectedRow becomes 5 and the fields are enabled
// and loaded.
void OnItemChanged(HWND page, CustomPageState &state, const NMLISTVIEW *change)
{
    if (!(change->uChanged & LVIF_STATE))
        return;
    bool was = (change->uOldState & LVIS_SELECTED) != 0;
    bool is = (change->uNewState & LVIS_SELECTED) != 0;
    HWND list = RuleList(page);
    if (is && !was) {
        state.SelectedRow = change->iItem;
        CustomNotificationLock table;
        if (!table)
            return;
        int slot = RuleSlotOfRow(list, change->iItem);
        if (slot < 0 || slot >= table.Count())
            return;
        EnableRuleFields(page, true);
        LoadRuleFields(page, table.Slots()[slot]);
        // Picture 1 is the dot and 0 the blank, in the order FillRuleList adds them.
        SetRowImage(list, change->iItem, 1);
    } else if (was && !is) {
        // What was typed into the fields belongs to this row: a click on another row may
        // deselect this one before the field that was left reports its focus loss.
        if (state.SelectedRow == change->iItem)
            CommitRuleFields(page, change->iItem);
        state.SelectedRow = -1;
        SetRowImage(list, change->iItem, 0);
        EnableRuleFields(page, false);
    }
}

// Rows hold LPSTR_TEXTCALLBACKA instead of text, so the list asks here when it needs a column. The
// answer comes from the live rule, which is why a redraw is enough to show an edit.
void OnGetDispInfo(NMLVDISPINFOA *info)
{
    if (!(info->item.mask & LVIF_TEXT) || info->item.pszText == nullptr)
        return;
    CustomNotificationLock table;
    if (!table)
        return;
    int slot = static_cast<int>(info->item.lParam);
    if (slot < 0 || slot >= table.Count())
        return;
    RuleColumnText(table.Slots()[slot], info->item.iSubItem, info->item.pszText,
                   info->item.cchTextMax);
}

// An AuthorCond of -1 marks a free slot. With slots 0 and 2 in use and slot 1 free, this returns
// 1.
int LowestFreeSlot()
{
    CustomNotificationLock table;
    for (int slot = 0; slot < table.Count(); ++slot)
        if (table.Slots()[slot].AuthorCond == -1)
            return slot;
    return -1;
}

// Every slot is in use: offer to store the rules and make room for five more. Returns the
// lowest free slot afterwards, or -1.
int RaiseLimit(HWND page, CustomPageState &state)
{
    // The value -2 tells AddRule that the user declined, so it ends quietly; -1 makes it report
    // too many rules.
    if (MessageBoxA(page,
                    "You have reached the custom notification limit.Choose [OK] to save current "
                    "notifications and increase the limit.",
                    "Quillbell", MB_OKCANCEL | MB_ICONINFORMATION) == IDCANCEL)
        return -2;
    SetBusyCursor(true);
    // Saving must come before the reload below, which would otherwise drop the edits made since
    // the last save.
    SaveCustomNotifications();
    AppSettings.NumNotifies += 5;
    {
        RegKeyGuard key(OpenRegKey(HKEY_CURRENT_USER, SettingsKeyPath, true));
        if (key)
            WriteRegDword(key, "NumNotifies", AppSettings.NumNotifies);
    }
    LoadCustomNotifications();
    // The old row numbers end with the refill; -1 keeps a late focus loss from committing the
    // fields into another rule.
    state.SelectedRow = -1;
    HWND list = RuleList(page);
    // FillRuleList inserts the three columns anew. Deleting from the last one down leaves the
    // indexes of the remaining ones unchanged.
    for (int column = 2; column >= 0; --column)
        SendMessageA(list, LVM_DELETECOLUMN, column, 0);
    FillRuleList(list);
    EnableRuleFields(page, false);
    SetBusyCursor(false);
    return LowestFreeSlot();
}

// Zeroing empties the texts and flags. Setting AuthorCond also takes the slot out of the free
// ones.
void ResetRule(CustomNotification &rule)
{
    memset(&rule, 0, sizeof rule);
    rule.AuthorCond = Any;
    rule.SubjectCond = Any;
    rule.Beep = 1;
}

// Puts the new rule in a free slot and its row at the top, then selects that row so that
// OnItemChanged opens the fields. With rows for slots 0 and 2 and slot 1 free, the new row 0
// carries slot 1 and the others move to rows 1 and 2.
void AddRule(HWND page, CustomPageState &state)
{
    {
        // A table that cannot be locked ends the work before any question about the limit. The
        // lock is given back here because RaiseLimit may reload the table.
        CustomNotificationLock table;
        if (!table)
            return;
    }
    int slot = LowestFreeSlot();
    if (slot < 0) {
        slot = RaiseLimit(page, state);
        if (slot == -2)
            return;
    }
    if (slot < 0) {
        MessageBoxA(page, "Too many custom notifications", "Sorry", MB_ICONERROR);
        return;
    }
    {
        CustomNotificationLock table;
        if (!table || slot >= table.Count())
            return;
        // The slot must be filled before its row exists, since inserting and selecting the row
        // makes the list and the fields read it.
        ResetRule(table.Slots()[slot]);
    }
    HWND list = RuleList(page);
    // Row numbers shift below the new top row: nothing stays selected under an old number.
    LVITEMA none = {};
    none.stateMask = LVIS_SELECTED;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    LVITEMA item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = 0;
    item.pszText = LPSTR_TEXTCALLBACKA;
    item.iImage = 0;
    item.lParam = slot;
    int row =
        static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    if (row < 0)
        return;
    LVITEMA selected = {};
    selected.state = LVIS_SELECTED;
    selected.stateMask = LVIS_SELECTED;
    SendMessageA(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&selected));
}

// Frees the slot of the first selected row without moving the others, so the lParam of the
// remaining rows stays right. The loop ends after the deletion, because the rows below have new
// numbers.
void RemoveRule(HWND page, CustomPageState &state)
{
    CustomNotificationLock table;
    if (!table)
        return;
    HWND list = RuleList(page);
    int rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) {
        LVITEMA item = {};
        item.mask = LVIF_STATE | LVIF_PARAM;
        item.iItem = row;
        item.stateMask = LVIS_SELECTED;
        if (!SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)) ||
            !(item.state & LVIS_SELECTED))
            continue;
        int slot = static_cast<int>(item.lParam);
        if (slot >= 0 && slot < table.Count())
            table.Slots()[slot].AuthorCond = -1;
        state.SelectedRow = -1; // the freed rule takes nothing from the fields
        SendMessageA(list, LVM_DELETEITEM, row, 0);
        EnableRuleFields(page, false);
        return;
    }
}

void PlayRuleMedia(HWND page)
{
    char path[RULE_MEDIAFILE_SIZE] = "";
    GetDlgItemTextA(page, IDC_CUSTOM_MEDIAFILE, path, sizeof path);
    PlayMedia(page, path);
}

void OnCommand(HWND page, CustomPageState &state, int id, int code)
{
    switch (id) {
    case IDC_CUSTOM_ADD: AddRule(page, state); return;
    case IDC_CUSTOM_REMOVE: RemoveRule(page, state); return;
    case IDC_CUSTOM_BROWSE:
        BrowseIntoField(page, IDC_CUSTOM_MEDIAFILE, IDS_FILTER_MEDIA, 256, "Choose Media File");
        return;
    case IDC_CUSTOM_PLAY: PlayRuleMedia(page); return;
    case IDC_CUSTOM_AUTHOR:
    case IDC_CUSTOM_SUBJECT:
    case IDC_CUSTOM_MEDIAFILE:
    case IDC_CUSTOM_MESSAGE:
        // Other codes, such as EN_CHANGE, commit nothing: a rule changes when its field is left,
        // not at each keystroke.
        if (code == EN_KILLFOCUS)
            CommitRuleFields(page, state.SelectedRow);
        return;
    case IDC_CUSTOM_BEEP:
    case IDC_CUSTOM_MEDIAFLAG:
    case IDC_CUSTOM_NONOTIFY:
    case IDC_CUSTOM_MESSAGEFLAG:
        if (code == BN_KILLFOCUS)
            CommitRuleFields(page, state.SelectedRow);
        return;
    case IDC_CUSTOM_AUTHORCOND:
    case IDC_CUSTOM_SUBJECTCOND:
        if (code == CBN_KILLFOCUS)
            CommitRuleFields(page, state.SelectedRow);
        return;
    default: return;
    }
}

INT_PTR OnNotify(HWND page, CustomPageState &state, NMHDR *header)
{
    switch (header->code) {
    case LVN_GETDISPINFOA: OnGetDispInfo(reinterpret_cast<NMLVDISPINFOA *>(header)); return FALSE;
    case LVN_ITEMCHANGED:
        OnItemChanged(page, state, reinterpret_cast<NMLISTVIEW *>(header));
        return FALSE;
    case PSN_SETACTIVE:
        AppSettings.LastPropPage = PAGE_CUSTOM_NOTIFICATION;
        SetWindowLongPtrA(page, DWLP_MSGRESULT, 0);
        return TRUE;
    // Pressing Enter for OK moves no focus, so the field being edited may not be committed yet;
    // that must happen before the save.
    case PSN_APPLY:
        SetBusyCursor(true);
        CommitRuleFields(page, state.SelectedRow);
        SaveSettings();
        SaveCustomNotifications();
        SetBusyCursor(false);
        SetWindowLongPtrA(page, DWLP_MSGRESULT, PSNRET_NOERROR);
        return TRUE;
    // Drops the edits since the last save. Rules that RaiseLimit saved meanwhile remain.
    case PSN_RESET:
        state.SelectedRow = -1; // nothing more is committed into the rules read back
        LoadCustomNotifications();
        return FALSE;
    case PSN_HELP: ShowHelp(page, HELP_CONTEXT, IDH_CUSTOM_NOTIFICATION); return FALSE;
    default: return FALSE;
    }
}

} // namespace

INT_PTR CALLBACK CustomNotificationPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
        KeepPageState(page, lParam);
    auto *state = PageState<CustomPageState>(page);
    if (state == nullptr)
        return FALSE;
    switch (message) {
    case WM_INITDIALOG: OnInitDialog(page, *state); return TRUE;
    case WM_NOTIFY: return OnNotify(page, *state, reinterpret_cast<NMHDR *>(lParam));
    case WM_COMMAND: OnCommand(page, *state, LOWORD(wParam), HIWORD(wParam)); return FALSE;
    // The page gets WM_DESTROY before its child windows go, so the list can still be asked for its
    // images.
    case WM_DESTROY: DestroyListImages(RuleList(page)); return FALSE;
    default: return FALSE;
    }
}

int SelectedRuleRowOf(HWND page)
{
    const auto *state = PageState<CustomPageState>(page);
    return state != nullptr ? state->SelectedRow : -1;
}
