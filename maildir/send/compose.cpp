// The compose window of MAPISendMail: To, Cc, Subject and the message text, prefilled from
// the caller's message; Send submits, Cancel gives MAPI_USER_ABORT.
#include <cstdio>

#include "platform/module.h"
#include "res/mdmapi_ids.h"
#include "send/send.h"

namespace {

// Field limits: a header line may be 998 characters; address lists get more room.
constexpr int ADDRESS_LIMIT = 4096;
constexpr int SUBJECT_LIMIT = 998;

struct ComposeState {
    const SendContext *context;
    OutgoingDraft *draft;
};

std::string FieldText(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    int length = GetWindowTextLengthA(control);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    int got = GetWindowTextA(control, &text[0], length + 1);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

// Sets a field, cut to the field's limit.
void SetField(HWND dialog, int id, std::string text, int limit)
{
    if (limit > 0) {
        SendDlgItemMessageA(dialog, id, EM_LIMITTEXT, limit, 0);
        if (text.size() > static_cast<size_t>(limit))
            text.resize(static_cast<size_t>(limit));
    }
    SetDlgItemTextA(dialog, id, text.c_str());
}

BOOL OnInitDialog(HWND dialog, ComposeState *state)
{
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
    SetField(dialog, IDC_COMPOSE_TO, FormatAddressList(state->draft->to), ADDRESS_LIMIT);
    SetField(dialog, IDC_COMPOSE_CC, FormatAddressList(state->draft->cc), ADDRESS_LIMIT);
    SetField(dialog, IDC_COMPOSE_SUBJECT, state->draft->subject, SUBJECT_LIMIT);
    SendDlgItemMessageA(dialog, IDC_COMPOSE_TEXT, EM_LIMITTEXT, 0, 0); // as much as it holds
    SetField(dialog, IDC_COMPOSE_TEXT, state->draft->body, 0);

    // The window has no list of attachments: the notice names them, unless Send cannot work.
    std::string reason = SendUnavailableReason(*state->context);
    std::string attached;
    for (size_t i = 0; reason.empty() && i < state->draft->attachments.size(); ++i)
        attached += (i == 0 ? "" : ", ") + state->draft->attachments[i].fileName;
    bool attaches = reason.empty() && !state->draft->attachments.empty();
    std::string notice = attaches ? MdTextWith(IDS_MD_COMPOSE_ATTACHED, attached) : reason;
    SetDlgItemTextA(dialog, IDC_COMPOSE_NOTICE, notice.c_str());
    EnableWindow(GetDlgItem(dialog, IDC_COMPOSE_SEND), reason.empty());
    SetFocus(GetDlgItem(dialog, state->draft->to.empty() ? IDC_COMPOSE_TO : IDC_COMPOSE_TEXT));
    return FALSE; // focus set here
}

// Reads one address field; on a bad address tells the user and puts the caret there.
bool ReadAddresses(HWND dialog, int id, std::vector<mdcore::OutgoingAddress> *list)
{
    std::string bad;
    if (ParseAddressList(FieldText(dialog, id), list, &bad))
        return true;
    SendBox(dialog, MdTextWith(IDS_MD_COMPOSE_BAD_ADDRESS, bad), MB_ICONEXCLAMATION);
    SetFocus(GetDlgItem(dialog, id));
    return false;
}

void OnSend(HWND dialog, ComposeState *state)
{
    // A disabled button can still be reached by a posted command.
    if (!IsWindowEnabled(GetDlgItem(dialog, IDC_COMPOSE_SEND)))
        return;
    OutgoingDraft &draft = *state->draft;
    if (!ReadAddresses(dialog, IDC_COMPOSE_TO, &draft.to) ||
        !ReadAddresses(dialog, IDC_COMPOSE_CC, &draft.cc))
        return;
    if (draft.to.empty() && draft.cc.empty() && draft.bcc.empty()) {
        SendBox(dialog, MdText(IDS_MD_COMPOSE_NO_RECIPIENT), MB_ICONEXCLAMATION);
        SetFocus(GetDlgItem(dialog, IDC_COMPOSE_TO));
        return;
    }
    draft.subject = FieldText(dialog, IDC_COMPOSE_SUBJECT);
    draft.body = FieldText(dialog, IDC_COMPOSE_TEXT);

    HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    EnableWindow(dialog, FALSE);
    ULONG result = SubmitDraft(*state->context, draft, dialog, true);
    EnableWindow(dialog, TRUE);
    SetCursor(previous);
    EndDialog(dialog, static_cast<INT_PTR>(result));
}

INT_PTR CALLBACK ComposeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    ComposeState *state = reinterpret_cast<ComposeState *>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: return OnInitDialog(dialog, reinterpret_cast<ComposeState *>(lParam));
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_COMPOSE_SEND && state != nullptr) {
            // Nothing may leave a dialog procedure as an exception; the window stays open
            // with the user's text in it.
            try {
                OnSend(dialog, state);
            } catch (...) {
                EnableWindow(dialog, TRUE);
                SendBox(dialog, MdText(IDS_MD_COMPOSE_NO_MEMORY), MB_ICONSTOP);
            }
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, MAPI_USER_ABORT);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

} // namespace

ULONG ComposeDialog(HWND owner, const SendContext &context, OutgoingDraft *draft)
{
    ComposeState state = {&context, draft};
    INT_PTR result = DialogBoxParamA(MdInstance(), MAKEINTRESOURCEA(IDD_COMPOSE), owner,
                                     ComposeProc, reinterpret_cast<LPARAM>(&state));
    return result < 0 ? MAPI_E_FAILURE : static_cast<ULONG>(result);
}
