#include "notify/envelope_window.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/tray.h"
#include "mail/inbox.h"
#include "mail/mapi_binding.h"
#include "platform/outward.h"
#include "platform/process_state.h"
#include "res/resource.h"

namespace {

const char HELP_FILE[] = "Quillbell.HLP";

constexpr int IMAGE_ENVELOPE = 0;
constexpr int IMAGE_ATTACHMENT = 1;

struct Column {
    const char *header;
    int width;
};
const Column Columns[] = {{"From", 300}, {"Subject", 200}, {"Received", 100}};

HWND ListOf(HWND window) { return GetDlgItem(window, IDC_ENVELOPE_LIST); }

char *CopyText(const char *text)
{
    size_t size = strlen(text) + 1;
    auto *copy = static_cast<char *>(std::malloc(size));
    if (copy != nullptr)
        memcpy(copy, text, size);
    return copy;
}

// The row's own MessageId copy, or null.
const char *RowMessageId(HWND list, int row)
{
    LVITEMA item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)))
        return nullptr;
    return reinterpret_cast<const char *>(item.lParam);
}

// The entry a row shows, or null once a check has removed it.
InboxEntry *RowEntry(HWND list, int row)
{
    const char *id = RowMessageId(list, row);
    return id != nullptr ? FindInboxEntry(InboxList, id) : nullptr;
}

void CreateColumnsAndImages(HWND list)
{
    int cx = GetSystemMetrics(SM_CXSMICON);
    int cy = GetSystemMetrics(SM_CYSMICON);
    HIMAGELIST images = ImageList_Create(cx, cy, ILC_MASK, 2, 1);
    const int icons[] = {IDI_ENVELOPE, IDI_ATTACHMENT}; // images 0 and 1
    for (int id : icons) {
        // The small image of the resource, not the large one scaled down.
        auto icon = static_cast<HICON>(
            LoadImageA(InstanceHandle, MAKEINTRESOURCEA(id), IMAGE_ICON, cx, cy, 0));
        ImageList_ReplaceIcon(images, -1, icon);
        if (icon != nullptr)
            DestroyIcon(icon);
    }
    SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));

    for (int i = 0; i < 3; ++i) {
        LVCOLUMNA column = {};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.cx = Columns[i].width;
        column.pszText = const_cast<char *>(Columns[i].header);
        column.iSubItem = i;
        SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
    }
}

bool HasColumns(HWND list)
{
    auto header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
    return header != nullptr && SendMessageA(header, HDM_GETITEMCOUNT, 0, 0) > 0;
}

int RowCount(HWND list) { return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); }

void SelectRow(HWND list, int row)
{
    LVITEMA item = {};
    item.stateMask = LVIS_SELECTED;
    item.state = LVIS_SELECTED;
    SendMessageA(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

int SelectedRow(HWND list)
{
    return static_cast<int>(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                         MAKELPARAM(LVNI_SELECTED, 0)));
}

// Deletes the row and selects the one that took its place, or the new last one.
void RemoveRow(HWND list, int row)
{
    SendMessageA(list, LVM_DELETEITEM, row, 0);
    int count = RowCount(list);
    if (count == 0)
        return;
    SelectRow(list, row < count ? row : count - 1);
}

void OnInitDialog(HWND window)
{
    SetBusyCursor(true);
    HWND list = ListOf(window);
    LONG style = GetWindowLongA(list, GWL_STYLE);
    if (!(style & LVS_SHOWSELALWAYS))
        SetWindowLongA(list, GWL_STYLE, style | LVS_SHOWSELALWAYS);
    FillEnvelopeList(list);
    if (RowCount(list) > 0)
        SelectRow(list, 0);
    SetBusyCursor(false);
}

void OnGetDispInfo(NMLVDISPINFOA *info)
{
    LVITEMA &item = info->item;
    if (!(item.mask & LVIF_TEXT) || item.pszText == nullptr || item.cchTextMax <= 0)
        return;
    item.pszText[0] = '\0';
    const char *id = reinterpret_cast<const char *>(item.lParam);
    InboxEntry *entry = id != nullptr ? FindInboxEntry(InboxList, id) : nullptr;
    if (entry == nullptr)
        return; // read or deleted elsewhere since the fill: the row stays blank
    const char *text = item.iSubItem == 0   ? entry->Author
                       : item.iSubItem == 1 ? entry->Subject
                       : item.iSubItem == 2 ? entry->Received
                                            : "";
    lstrcpynA(item.pszText, text, item.cchTextMax);
}

void OnNotify(HWND window, const NMHDR *header)
{
    if (header->idFrom != IDC_ENVELOPE_LIST)
        return;
    switch (header->code) {
    case LVN_GETDISPINFOA:
        OnGetDispInfo(reinterpret_cast<NMLVDISPINFOA *>(const_cast<NMHDR *>(header)));
        break;
    case LVN_DELETEITEM:
        std::free(reinterpret_cast<char *>(reinterpret_cast<const NMLISTVIEW *>(header)->lParam));
        break;
    case NM_DBLCLK:
        PostMessageA(window, WM_COMMAND, IDOK, 0);
        break;
    default:
        break;
    }
}

// Run Mail and Close: acknowledge, bring counts and icon up to date, and go.
void Leave(HWND window, bool runMail)
{
    HWND owner = GetParent(window);
    PostMessageA(owner, WM_TRAYICON, 0, WM_LBUTTONDOWN);
    PostMessageA(owner, WM_TRAYICON, 0, WM_LBUTTONUP);
    if (runMail)
        PostMessageA(owner, WM_COMMAND, IDM_RUNMAIL, 0);
    RecountMessages();
    PostMessageA(owner, WM_REFRESHICON, 0, 0);
    EnvelopeWindow = nullptr;
    DestroyWindow(window);
}

void Hide(HWND window)
{
    HWND list = ListOf(window);
    int row = SelectedRow(list);
    if (row < 0)
        return;
    if (InboxEntry *entry = RowEntry(list, row))
        entry->State = Dismissed;
    RemoveRow(list, row);
}

// The row that holds this MessageId now, or -1.
int FindRow(HWND list, const char *id)
{
    for (int row = RowCount(list) - 1; row >= 0; --row) {
        const char *rowId = RowMessageId(list, row);
        if (rowId != nullptr && strcmp(rowId, id) == 0)
            return row;
    }
    return -1;
}

// A copy of text released when the guard goes.
struct OwnedText {
    char *text;
    explicit OwnedText(const char *source) : text(CopyText(source)) {}
    ~OwnedText() { std::free(text); }
    OwnedText(const OwnedText &) = delete;
    OwnedText &operator=(const OwnedText &) = delete;
};

void Delete(HWND window)
{
    HWND list = ListOf(window);
    int row = SelectedRow(list);
    const char *rowId = row >= 0 ? RowMessageId(list, row) : nullptr;
    if (rowId == nullptr)
        return;
    InboxEntry *entry = FindInboxEntry(InboxList, rowId);
    if (entry == nullptr) {
        RemoveRow(list, row); // no longer unread in the Inbox: nothing of ours to delete
        return;
    }
    if (!MapiBound() || MapiSession == 0) {
        MessageBoxA(window, NoMailSystemText, "Quillbell", MB_ICONERROR);
        return;
    }
    OwnedText id(rowId);
    if (id.text == nullptr)
        return;
    char question[AUTHOR_SIZE + 40];
    snprintf(question, sizeof question, "Delete selected message from %s ?", entry->Author);
    if (MessageBoxA(window, question, "Quillbell", MB_OKCANCEL | MB_ICONQUESTION) == IDCANCEL)
        return;

    // The box's loop may have run a check, refilled this window or closed it.
    if (!IsWindow(window))
        return;
    row = FindRow(list, id.text);
    entry = FindInboxEntry(InboxList, id.text);
    if (entry != nullptr && MapiBound() && MapiSession != 0) {
        // Its result is not examined: a message still in the store is found again next check.
        MapiEntryPoints.MAPIDeleteMail(MapiSession, reinterpret_cast<ULONG_PTR>(window),
                                       entry->MessageId, 0, 0);
        entry->State = Unconfirmed;
    }
    if (row >= 0)
        RemoveRow(list, row);
}

void OnCommand(HWND window, WPARAM id)
{
    switch (id) {
    case IDOK:
        SetBusyCursor(true);
        Leave(window, true);
        SetBusyCursor(false);
        break;
    case IDCANCEL: Leave(window, false); break;
    case IDC_ENVELOPE_HELP:
        OutwardActions.WinHelpA(window, HELP_FILE, HELP_CONTEXT, IDH_ENVELOPE);
        break;
    case IDC_ENVELOPE_DELETE: Delete(window); break;
    case IDC_ENVELOPE_HIDE: Hide(window); break;
    default: break;
    }
}

} // namespace

void FillEnvelopeList(HWND list)
{
    if (!HasColumns(list))
        CreateColumnsAndImages(list);
    else
        SendMessageA(list, LVM_DELETEALLITEMS, 0, 0); // each row's copy goes with it

    for (InboxEntry *e = InboxList; e != nullptr; e = e->Next) {
        if (e->State != New || e->MessageId == nullptr)
            continue;
        char *id = CopyText(e->MessageId);
        if (id == nullptr)
            continue;
        LVITEMA item = {};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = RowCount(list);
        item.pszText = LPSTR_TEXTCALLBACKA;
        item.iImage = e->AttachmentCount > 0 ? IMAGE_ATTACHMENT : IMAGE_ENVELOPE;
        item.lParam = reinterpret_cast<LPARAM>(id);
        if (SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)) < 0)
            std::free(id);
    }
    for (int i = 0; i < 3; ++i)
        SendMessageA(list, LVM_SETCOLUMNWIDTH, i, LVSCW_AUTOSIZE);
}

void RecountMessages()
{
    UnreadCount = 0;
    NumNew = 0;
    for (InboxEntry *e = InboxList; e != nullptr; e = e->Next) {
        if (e->State == OldUnread) {
            ++UnreadCount;
        } else if (e->State == New || e->State == JustArrived) {
            ++UnreadCount;
            ++NumNew;
        }
    }
    UpdateTipText();
    if (NumNew <= 0) {
        Acknowledged = 1;
        Blinking = 0;
    }
}

void ShowEnvelopeWindow(HWND owner)
{
    bool existed = EnvelopeWindow != nullptr;
    if (!existed)
        EnvelopeWindow = CreateDialogParamA(InstanceHandle, MAKEINTRESOURCEA(IDD_ENVELOPE), owner,
                                            EnvelopeDlgProc, 0);
    if (EnvelopeWindow == nullptr) {
        MessageBoxA(owner, "Unable to show envelope information", "Quillbell", MB_ICONERROR);
        return;
    }
    SetWindowPos(EnvelopeWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    if (existed)
        SendMessageA(EnvelopeWindow, WM_INITDIALOG, 0, 0);
}

INT_PTR CALLBACK EnvelopeDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(window);
        return TRUE;
    case WM_NOTIFY:
        OnNotify(window, reinterpret_cast<const NMHDR *>(lParam));
        return 0;
    case WM_COMMAND:
        OnCommand(window, wParam);
        return 0;
    case WM_DESTROY:
        // The rows' copies go now, while the list still reports each deletion.
        SendMessageA(ListOf(window), LVM_DELETEALLITEMS, 0, 0);
        if (EnvelopeWindow == window)
            EnvelopeWindow = nullptr;
        return 0;
    default:
        return 0;
    }
}
