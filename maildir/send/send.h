// MAPISendMail of Maildir MAPI (send_mail.cpp), its compose window (compose.cpp) and
// submission (submit.cpp): a message goes out over SMTP to the profile's "SmtpServer" and the
// session's store files a copy in its folder Sent.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/mdcore.h"
#include "api/session.h"

// What one send needs of the session, copied so that no lock is held while the network is
// slow.
struct SendContext {
    char profile[MD_PROFILE_SIZE] = "";
    char smtpServer[MD_SMTP_SIZE] = "";
    // The session's store: its SMTP settings and its folders for the copies. The session
    // outlives the send.
    MdStore *store = nullptr;
};

// The message as the caller gave it and the compose window edits it.
struct OutgoingDraft {
    std::vector<mdcore::OutgoingAddress> to;
    std::vector<mdcore::OutgoingAddress> cc;
    std::vector<mdcore::OutgoingAddress> bcc; // kept from the caller; the window shows none
    std::string subject;                      // ANSI
    std::string body;                         // ANSI, CRLF
    std::vector<mdcore::OutgoingAttachment> attachments;
};

// Tells the user text in a box of the send code, owned by owner (may be null), with the
// library's caption; icon: MB_ICONSTOP or MB_ICONEXCLAMATION.
void SendBox(HWND owner, const std::string &text, UINT icon);

// Why Send cannot work with this profile ("" when it can): no or an unusable SmtpServer.
std::string SendUnavailableReason(const SendContext &context);

// Builds the message, submits it and files the copy in .Sent. Returns a MAPI result code.
// showBoxes: failures are told in a message box owned by `owner` (which may be null), and a
// message that could not be sent is kept in .Drafts so that the user's text is not lost.
ULONG SubmitDraft(const SendContext &context, const OutgoingDraft &draft, HWND owner,
                  bool showBoxes);

// "Name <address>; address" for an edit field.
std::string FormatAddressList(const std::vector<mdcore::OutgoingAddress> &list);
// Splits an edit field at ',' and ';' (not inside quotes or angle brackets) into addresses.
// False, with the offending piece in *bad, when one is not a usable mail address.
bool ParseAddressList(const std::string &text, std::vector<mdcore::OutgoingAddress> *list,
                      std::string *bad);

// The compose window, modal, owned by `owner`: 0 when sent, MAPI_USER_ABORT when cancelled,
// else the failure (already told to the user).
ULONG ComposeDialog(HWND owner, const SendContext &context, OutgoingDraft *draft);
