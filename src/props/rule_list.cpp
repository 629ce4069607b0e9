/*
 * Turns the rule table into list rows and the edit fields back into rules. FillRuleList makes a
 * row for each slot in use and leaves the texts to be asked for, which RuleColumnText then
 * composes. CommitRuleFields goes the other way: from the row to its slot, from the controls into
 * the rule, and then a redraw. The slot in a row's lParam is the one link between list and table.
 */
#include "props/rule_list.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "platform/dialog_helpers.h"
#include "platform/process_state.h"
#include "res/resource.h"

namespace {

// The controls that make sense only while a rule is selected. Add, Remove and the list are left
// out, so they stay usable without one.
const int RuleControls[] = {
    IDC_CUSTOM_AUTHORCOND, IDC_CUSTOM_SUBJECTCOND, IDC_CUSTOM_AUTHOR,   IDC_CUSTOM_SUBJECT,
    IDC_CUSTOM_MEDIAFILE,  IDC_CUSTOM_MESSAGE,     IDC_CUSTOM_NONOTIFY, IDC_CUSTOM_BEEP,
    IDC_CUSTOM_MEDIAFLAG,  IDC_CUSTOM_MESSAGEFLAG, IDC_CUSTOM_BROWSE,   IDC_CUSTOM_PLAY,
};

// Equals with the text Ann gives: equals "Ann". A condition outside the four shows the bare text.
// Longer results are cut to the buffer and terminated.
void ConditionText(LONG condition, const char *text, char *buffer, int size)
{
    switch (condition) {
    case Any: snprintf(buffer, size, "Any"); break;
    case Equals: snprintf(buffer, size, "equals \"%s\"", text); break;
    case StartsWith: snprintf(buffer, size, "starts with \"%s\"", text); break;
    case Contains: snprintf(buffer, size, "contains \"%s\"", text); break;
    default: snprintf(buffer, size, "%s", text); break;
    }
}

void InsertColumn(HWND list, int index, const char *header, int width)
{
    LVCOLUMNA column = {};
    column.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = width;
    column.pszText = const_cast<char *>(header);
    column.iSubItem = index;
    if (SendMessageA(list, LVM_INSERTCOLUMNA, index, reinterpret_cast<LPARAM>(&column)) == -1)
        MessageBoxA(nullptr, "Unable to add column.", nullptr, MB_OK);
}

// With no choice made, CB_GETCURSEL gives -1 and the stored condition stays, so one that
// ShowCondition could not show survives a commit.
void ReadCondition(HWND page, int id, LONG *condition)
{
    LRESULT selected = SendDlgItemMessageA(page, id, CB_GETCURSEL, 0, 0);
    if (selected >= 0) // an empty choice never frees the rule's slot
        *condition = static_cast<LONG>(selected);
}

} // namespace

// NoNotify outranks the other flags and gives "None". Otherwise the set flags are strung together,
// so Beep with MediaFlag reads "Beep Media-File " with a blank at the end.
void RuleColumnText(const CustomNotification &rule, int column, char *buffer, int size)
{
    if (size <= 0)
        return;
    buffer[0] = '\0';
    if (column == 0) {
        ConditionText(rule.AuthorCond, rule.Author, buffer, size);
    } else if (column == 1) {
        ConditionText(rule.SubjectCond, rule.Subject, buffer, size);
    } else if (column == 2) {
        if (rule.NoNotify) {
            snprintf(buffer, size, "None");
            return;
        }
        snprintf(buffer, size, "%s%s%s", rule.Beep ? "Beep " : "",
                 rule.MessageFlag ? "Message " : "", rule.MediaFlag ? "Media-File " : "");
    }
}

int RuleSlotOfRow(HWND list, int row)
{
    LVITEMA item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)))
        return -1;
    return static_cast<int>(item.lParam);
}

// Expects a list without columns, since it inserts all three; RaiseLimit deletes the old ones
// before it calls this again.
void FillRuleList(HWND list)
{
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    HIMAGELIST images = ImageList_Create(GetSystemMetrics(SM_CXSMICON),
                                         GetSystemMetrics(SM_CYSMICON), ILC_MASK, 2, 1);
    // The order matters: the blank becomes picture 0 and the dot picture 1, the numbers
    // SetRowImage is given.
    ImageList_ReplaceIcon(images, -1, LoadIconA(InstanceHandle, MAKEINTRESOURCEA(IDI_RULE_BLANK)));
    ImageList_ReplaceIcon(images, -1, LoadIconA(InstanceHandle, MAKEINTRESOURCEA(IDI_RULE_DOT)));
    auto previous = reinterpret_cast<HIMAGELIST>(
        SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images)));
    if (previous != nullptr) // a refill after a raise of the limit replaces the list's own
        ImageList_Destroy(previous);

    CustomNotificationLock table;
    if (!table)
        return;
    InsertColumn(list, 0, "Author", 110);
    InsertColumn(list, 1, "Subject", 110);
    InsertColumn(list, 2, "Notification", 100);
    for (int slot = 0; slot < table.Count(); ++slot) {
        if (table.Slots()[slot].AuthorCond < 0)
            continue;
        LVITEMA item = {};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        // The current count as index appends the row. With slots 0 and 2 in use and 1 free, slot 2
        // lands in row 1, so the row number cannot stand for the slot.
        item.iItem = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
        item.pszText = LPSTR_TEXTCALLBACKA;
        item.iImage = 0;
        item.lParam = slot;
        SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
}

void EnableRuleFields(HWND page, bool enable)
{
    for (int id : RuleControls)
        EnableWindow(GetDlgItem(page, id), enable ? TRUE : FALSE);
}

// Row -1 means that the fields belong to no rule, and nothing is written. The fields must still
// show this row's rule, because its whole content is replaced by theirs.
void CommitRuleFields(HWND page, int row)
{
    if (row == -1)
        return;
    CustomNotificationLock table;
    if (!table)
        return;
    HWND list = GetDlgItem(page, IDC_CUSTOM_LIST);
    int slot = RuleSlotOfRow(list, row);
    if (slot < 0 || slot >= table.Count())
        return;
    CustomNotification &rule = table.Slots()[slot];
    rule.Beep = Checked(page, IDC_CUSTOM_BEEP);
    rule.MessageFlag = Checked(page, IDC_CUSTOM_MESSAGEFLAG);
    rule.MediaFlag = Checked(page, IDC_CUSTOM_MEDIAFLAG);
    rule.NoNotify = Checked(page, IDC_CUSTOM_NONOTIFY);
    ReadCondition(page, IDC_CUSTOM_AUTHORCOND, &rule.AuthorCond);
    ReadCondition(page, IDC_CUSTOM_SUBJECTCOND, &rule.SubjectCond);
    GetDlgItemTextA(page, IDC_CUSTOM_MEDIAFILE, rule.MediaFile, sizeof rule.MediaFile);
    GetDlgItemTextA(page, IDC_CUSTOM_MESSAGE, rule.Message, sizeof rule.Message);
    GetDlgItemTextA(page, IDC_CUSTOM_AUTHOR, rule.Author, sizeof rule.Author);
    GetDlgItemTextA(page, IDC_CUSTOM_SUBJECT, rule.Subject, sizeof rule.Subject);
    // The list keeps no copy of the texts, so it must be told to ask again. UpdateWindow paints at
    // once, and OnGetDispInfo then takes the table lock while this one is still held.
    SendMessageA(list, LVM_REDRAWITEMS, row, row);
    UpdateWindow(list);
}
