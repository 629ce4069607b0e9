#include "notify/envelope_window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mail/inbox.h"
#include "mail/mapi_binding.h"
#include "notify/envelope_list.h"
#include "platform/help.h"
#include "platform/outward.h"
#include "platform/process_state.h"
#include "res/resource.h"

namespace {

const char CannotDeleteText[] =
    "No mail system is connected, so Quillbell cannot delete the message.\n"
    "Check the mail system in Quillbell's Properties, or restart Quillbell.";

HWND ListOf(HWND window) { return GetDlgItem(window, IDC_ENVELOPE_LIST); }

// A copy of a text, released when the guard goes.
struct OwnedText {
    char *text = nullptr;
    explicit OwnedText(const char *source)
    {
        size_t size = strlen(source) + 1;
        text = static_cast<char *>(std::malloc(size));
        if (text != nullptr)
            memcpy(text, source, size);
    }
    ~OwnedText() { std::free(text); }
    OwnedText(const OwnedText &) = delete;
    OwnedText &operator=(const OwnedText &) = delete;
};

bool MailSystemReady() { return MapiBound() && MapiSession != 0; }

void OnInitDialog(HWND window)
{
    SetBusyCursor(true);
    HWND list = ListOf(window);
    LONG style = GetWindowLongA(list, GWL_STYLE);
    if (!(style & LVS_SHOWSELALWAYS))
        SetWindowLongA(list, GWL_STYLE, style | LVS_SHOWSELALWAYS);
    FillEnvelopeList(list);
    if (SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) > 0)
        SelectEnvelopeRow(list, 0);
    SetBusyCursor(false);
}

void OnNotify(HWND window, NMHDR *header)
{
    if (header->idFrom != IDC_ENVELOPE_LIST)
        return;
    if (header->code == static_cast<UINT>(NM_DBLCLK))
        PostMessageA(window, WM_COMMAND, IDOK, 0); // as Run Mail
    else
        HandleEnvelopeListNotify(header);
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
    int row = SelectedEnvelopeRow(list);
    if (row < 0)
        return;
    if (InboxEntry *entry = EnvelopeRowEntry(list, row))
        entry->State = Dismissed;
    RemoveEnvelopeRow(list, row);
}

void Delete(HWND window)
{
    HWND list = ListOf(window);
    int row = SelectedEnvelopeRow(list);
    const char *rowId = row >= 0 ? EnvelopeRowMessageId(list, row) : nullptr;
    if (rowId == nullptr)
        return;
    InboxEntry *entry = FindInboxEntry(InboxList, rowId);
    if (entry == nullptr) {
        RemoveEnvelopeRow(list, row); // no longer unread in the Inbox: nothing of ours to delete
        return;
    }
    if (!MailSystemReady()) {
        MessageBoxA(window, CannotDeleteText, "Quillbell", MB_ICONERROR);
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
    row = FindEnvelopeRow(list, id.text);
    entry = FindInboxEntry(InboxList, id.text);
    if (entry != nullptr && MailSystemReady()) {
        // Its result is not examined: a message still in the store is found again next check.
        MapiEntryPoints.MAPIDeleteMail(MapiSession, reinterpret_cast<ULONG_PTR>(window),
                                       entry->MessageId, 0, 0);
        entry->State = Unconfirmed;
    }
    if (row >= 0)
        RemoveEnvelopeRow(list, row);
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
        ShowHelp(window, HELP_CONTEXT, IDH_ENVELOPE_WINDOW); // nothing is said when it fails
        break;
    case IDC_ENVELOPE_DELETE: Delete(window); break;
    case IDC_ENVELOPE_HIDE: Hide(window); break;
    default: break;
    }
}

} // namespace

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
    SetWindowPos(EnvelopeWindow, HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    if (existed)
        SendMessageA(EnvelopeWindow, WM_INITDIALOG, 0, 0);
}

INT_PTR CALLBACK EnvelopeDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: OnInitDialog(window); return TRUE;
    case WM_NOTIFY: OnNotify(window, reinterpret_cast<NMHDR *>(lParam)); return 0;
    case WM_COMMAND: OnCommand(window, wParam); return 0;
    case WM_DESTROY:
        // The rows' copies go now, while the list still reports each deletion; and the loop
        // must not be left a dead handle when the owner takes this window with it.
        SendMessageA(ListOf(window), LVM_DELETEALLITEMS, 0, 0);
        if (EnvelopeWindow == window)
            EnvelopeWindow = nullptr;
        return 0;
    default: return 0;
    }
}
