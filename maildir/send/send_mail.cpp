// MAPISendMail: the caller's MapiMessage becomes an OutgoingDraft, shown in the compose
// window with MAPI_DIALOG or submitted at once without it.
#include "send/send.h"

#include <cstdio>
#include <cstring>

#include "api/export_guard.h"
#include "core/copy_cut.h"
#include "platform/module.h"
#include "res/mdmapi_ids.h"
#include "simple_mapi.h"
#include "smtp/smtp.h"

// Declares the export with the function type from the MAPI header, so a definition below with
// other parameters does not compile.
extern "C" MAPISENDMAIL MAPISendMail;

namespace {

// Attachments are read whole into memory to be encoded; this keeps that sane.
constexpr DWORD MAX_ATTACHMENT_SIZE = 32 * 1024 * 1024;

std::string Trimmed(const std::string &text)
{
    size_t begin = text.find_first_not_of(" \t\r\n");
    // Blank text has to leave here: substr would throw on a start of npos.
    if (begin == std::string::npos)
        return std::string();
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// Note text as an edit control and the builder want it: CRLF line ends.
std::string WithCrLf(const char *text)
{
    // "a\rb\nc\r\n" has three line ends and gets exactly three CRLFs, because the "\n" of an
    // existing pair is skipped. Null text gives "".
    std::string out;
    for (const char *p = text; p != nullptr && *p != '\0'; ++p) {
        if (*p == '\r') {
            out += "\r\n";
            if (p[1] == '\n')
                ++p;
        } else if (*p == '\n') {
            out += "\r\n";
        } else {
            out += *p;
        }
    }
    return out;
}

// A recipient of the caller: its address ("SMTP:" removed), else its name when that is an
// address itself. False when neither is.
bool RecipientOf(const MapiRecipDesc &recip, mdcore::OutgoingAddress *out)
{
    // *out is filled even when the result is false, since DraftOf shows the unusable recipient in
    // the window. A caller's name "Bob" without an address comes back as name "Bob", address ""
    // and false.
    std::string address = Trimmed(
        std::string(mdcore::PlainAddress(recip.lpszAddress != nullptr ? recip.lpszAddress : "")));
    std::string name = Trimmed(recip.lpszName != nullptr ? recip.lpszName : "");
    if (address.empty() && mdcore::IsSafeAddress(name)) {
        address = name;
        name.clear();
    }
    if (name == address)
        name.clear();
    out->name = name;
    out->address = address;
    return mdcore::IsSafeAddress(address);
}

ULONG ReadAttachment(const MapiFileDesc &file, mdcore::OutgoingAttachment *out)
{
    if (file.lpszPathName == nullptr || file.lpszPathName[0] == '\0')
        return MAPI_E_ATTACHMENT_NOT_FOUND;
    HANDLE h = CreateFileA(file.lpszPathName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? MAPI_E_ATTACHMENT_NOT_FOUND
                   : MAPI_E_ATTACHMENT_OPEN_FAILURE;
    }
    DWORD high = 0;
    DWORD size = GetFileSize(h, &high);
    ULONG result = SUCCESS_SUCCESS;
    // high must be tested as well: a file of 4 GB plus 10 bytes has a low part of just 10. A file
    // of exactly MAX_ATTACHMENT_SIZE is still taken.
    if (size == INVALID_FILE_SIZE || high != 0 || size > MAX_ATTACHMENT_SIZE) {
        result = MAPI_E_ATTACHMENT_OPEN_FAILURE;
    } else {
        out->data.resize(size);
        DWORD got = 0;
        // An empty file is a valid attachment and skips the read. A short read counts as failure,
        // so a file that shrank after its size was taken is not sent with zero bytes at its end.
        if (size > 0 && (!ReadFile(h, &out->data[0], size, &got, nullptr) || got != size))
            result = MAPI_E_ATTACHMENT_OPEN_FAILURE;
    }
    CloseHandle(h);
    const char *name = file.lpszFileName;
    // Without a name from the caller, the part after the last separator serves: "C:\docs\a.txt"
    // gives "a.txt", and the ':' covers "C:a.txt".
    if (name == nullptr || name[0] == '\0') {
        name = file.lpszPathName;
        for (const char *p = file.lpszPathName; *p != '\0'; ++p)
            if (*p == '\\' || *p == '/' || *p == ':')
                name = p + 1;
    }
    out->fileName = name;
    return result;
}

// The caller's message as a draft. requireRecipients: without a window every recipient must
// be an address already.
ULONG DraftOf(const MapiMessage *message, bool requireRecipients, OutgoingDraft *draft)
{
    // No message means an empty draft; MAPISendMail lets this through only with MAPI_DIALOG, where
    // the user fills in the window.
    if (message == nullptr)
        return SUCCESS_SUCCESS;
    draft->subject = message->lpszSubject != nullptr ? message->lpszSubject : "";
    draft->body = WithCrLf(message->lpszNoteText);
    for (ULONG i = 0; i < message->nRecipCount && message->lpRecips != nullptr; ++i) {
        const MapiRecipDesc &recip = message->lpRecips[i];
        std::vector<mdcore::OutgoingAddress> *list = nullptr;
        switch (recip.ulRecipClass) {
        case MAPI_ORIG: continue; // the sender comes from the profile
        case MAPI_TO: list = &draft->to; break;
        case MAPI_CC: list = &draft->cc; break;
        case MAPI_BCC: list = &draft->bcc; break;
        default: return MAPI_E_BAD_RECIPTYPE;
        }
        mdcore::OutgoingAddress address;
        if (!RecipientOf(recip, &address)) {
            // A bad blind copy fails even with the window, which has no Bcc field where the user
            // could correct it.
            if (requireRecipients || list == &draft->bcc)
                return MAPI_E_UNKNOWN_RECIPIENT;
            // The window shows what there is, and the user puts it right on Send.
            if (address.address.empty()) {
                address.address = address.name;
                address.name.clear();
            }
            // A recipient with neither name nor address leaves nothing to show or correct, so it
            // is left out.
            if (address.address.empty())
                continue;
        }
        list->push_back(address);
    }
    for (ULONG i = 0; i < message->nFileCount && message->lpFiles != nullptr; ++i) {
        mdcore::OutgoingAttachment attachment;
        ULONG result = ReadAttachment(message->lpFiles[i], &attachment);
        if (result != SUCCESS_SUCCESS)
            return result;
        draft->attachments.push_back(attachment);
    }
    return SUCCESS_SUCCESS;
}

ULONG SendWithSession(MdSession &session, ULONG_PTR uiParam, const MapiMessage *message,
                      FLAGS flags)
{
    SendContext context;
    {
        // The lock covers only these copies. It is released before attachments are read and before
        // the window opens, either of which may take long.
        std::lock_guard<std::recursive_mutex> guard(session.lock);
        if (session.ended)
            return MAPI_E_INVALID_SESSION;
        // A joined profile may sign with one of its mailboxes' Address and Name.
        const std::string sender = session.store->SenderProfile();
        CopyCut(context.profile, sizeof context.profile,
                sender.empty() ? session.profile : sender.c_str());
        CopyCut(context.smtpServer, sizeof context.smtpServer,
                session.store->SmtpServerText().c_str());
    }
    context.session = &session;
    HWND owner = reinterpret_cast<HWND>(uiParam);
    bool dialog = (flags & MAPI_DIALOG) != 0;

    OutgoingDraft draft;
    ULONG result = DraftOf(message, !dialog, &draft);
    if (result != SUCCESS_SUCCESS) {
        if (dialog) {
            // With the window, DraftOf returns MAPI_E_UNKNOWN_RECIPIENT only for a blind copy,
            // hence the Bcc text. What remains after the two tests is an attachment failure.
            // Without MAPI_DIALOG the caller gets just the code.
            UINT text = result == MAPI_E_BAD_RECIPTYPE       ? IDS_MD_SEND_BAD_RECIPTYPE
                        : result == MAPI_E_UNKNOWN_RECIPIENT ? IDS_MD_SEND_BAD_BCC
                                                             : IDS_MD_SEND_BAD_ATTACHMENT;
            SendBox(owner, MdText(text), MB_ICONSTOP);
        }
        return result;
    }
    if (dialog)
        return ComposeDialog(owner, context, &draft);
    // Only the direct path checks here; in the window the user may still add recipients, and
    // OnSend checks then.
    if (draft.to.empty() && draft.cc.empty() && draft.bcc.empty())
        return MAPI_E_INVALID_RECIPS;
    // false means no message boxes, and so no copy in Drafts when sending fails.
    return SubmitDraft(context, draft, owner, false);
}

// One piece of an address list: "Name <address>", "\"Doe, Jo\" <address>" or "address".
bool ParseAddress(const std::string &piece, mdcore::OutgoingAddress *out)
{
    std::string text = Trimmed(piece);
    size_t open = text.rfind('<');
    if (open != std::string::npos && !text.empty() && text.back() == '>') {
        out->address = Trimmed(text.substr(open + 1, text.size() - open - 2));
        std::string name = Trimmed(text.substr(0, open));
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
            name = name.substr(1, name.size() - 2);
        out->name = name;
    } else {
        out->address = text;
        out->name.clear();
    }
    out->address = std::string(mdcore::PlainAddress(out->address));
    return mdcore::IsSafeAddress(out->address);
}

} // namespace

std::string FormatAddressList(const std::vector<mdcore::OutgoingAddress> &list)
{
    std::string out;
    for (const mdcore::OutgoingAddress &a : list) {
        if (!out.empty())
            out += "; ";
        if (a.name.empty()) {
            out += a.address;
            continue;
        }
        // Unquoted, the comma in "Doe, Jo" would make ParseAddressList split the name in two.
        // Quotes inside the name are dropped, not escaped, because the parser knows no escapes and
        // would take them as the end of the quoting.
        bool quote = a.name.find_first_of(",;<>\"") != std::string::npos;
        std::string name = a.name;
        if (quote) {
            std::string escaped;
            for (char ch : name)
                if (ch != '"')
                    escaped += ch;
            name = "\"" + escaped + "\"";
        }
        out += a.address.empty() ? name : name + " <" + a.address + ">";
    }
    return out;
}

bool ParseAddressList(const std::string &text, std::vector<mdcore::OutgoingAddress> *list,
                      std::string *bad)
{
    list->clear();
    std::string piece;
    bool quoted = false;
    bool angle = false;
    // The loop runs one step past the end with a made-up ',', which closes the last piece even if
    // a quote or '<' was left open.
    for (size_t i = 0; i <= text.size(); ++i) {
        char ch = i < text.size() ? text[i] : ',';
        if (ch == '"' && !angle)
            quoted = !quoted;
        else if (ch == '<' && !quoted)
            angle = true;
        else if (ch == '>' && !quoted)
            angle = false;
        if ((ch == ',' || ch == ';') && ((!quoted && !angle) || i == text.size())) {
            if (!Trimmed(piece).empty()) {
                mdcore::OutgoingAddress address;
                if (!ParseAddress(piece, &address)) {
                    *bad = Trimmed(piece);
                    // The addresses before the bad piece stay in *list, so after false the list is
                    // incomplete.
                    return false;
                }
                list->push_back(address);
            }
            piece.clear();
            quoted = angle = false;
            continue;
        }
        piece += ch;
    }
    return true;
}

std::string SendUnavailableReason(const SendContext &context)
{
    // Looks only at the text of the setting, without contacting the server. The compose window
    // disables Send on a reason, and SubmitDraft asks again before sending.
    if (context.smtpServer[0] == '\0')
        return MdText(IDS_MD_SEND_NO_SERVER);
    SmtpServer server;
    if (!ParseSmtpServer(context.smtpServer, &server))
        return MdTextWith(IDS_MD_SEND_BAD_SERVER, context.smtpServer);
    return std::string();
}

extern "C" ULONG WINAPI MAPISendMail(LHANDLE lhSession, ULONG_PTR ulUIParam,
                                     lpMapiMessage lpMessage, FLAGS flFlags, ULONG)
{
    return GuardedCall([&]() -> ULONG {
        if (lpMessage == nullptr && (flFlags & MAPI_DIALOG) == 0)
            return MAPI_E_FAILURE;
        if (lhSession != 0) {
            // The shared_ptr keeps the session object alive if another thread logs off during the
            // send; SendWithSession then sees the ended flag under the lock.
            std::shared_ptr<MdSession> session = FindSession(lhSession);
            if (!session)
                return MAPI_E_INVALID_SESSION;
            return SendWithSession(*session, ulUIParam, lpMessage, flFlags);
        }
        // No session: one of our own for this call, as Simple MAPI allows.
        LHANDLE own = 0;
        // Only the two logon flags are passed on; MAPI_DIALOG concerns the message and is handled
        // by SendWithSession. When this fails there is no session to end.
        ULONG result =
            OpenSession(ulUIParam, nullptr, flFlags & (MAPI_LOGON_UI | MAPI_PASSWORD_UI), &own);
        if (result != SUCCESS_SUCCESS)
            return result;
        std::shared_ptr<MdSession> session = FindSession(own);
        result =
            session ? SendWithSession(*session, ulUIParam, lpMessage, flFlags) : MAPI_E_FAILURE;
        // The local reference goes before EndSession, so it does not keep the session object alive
        // past its end. The caller gets the result of the send, not of the logoff.
        session.reset();
        EndSession(own);
        return result;
    });
}
