// Submitting a draft: the sender from the profile, the message from the core's builder, the
// SMTP conversation, and the copy the store files in its folder Sent (or, when sending failed
// in the window, in Drafts, so that what the user wrote is kept).
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/charset_win32.h"
#include "platform/host_names.h"
#include "platform/module.h"
#include "platform/profile.h"
#include "res/mdmapi_ids.h"
#include "send/send.h"
#include "smtp/smtp.h"

namespace {

// The longest we wait for the connection and for each reply of the server.
constexpr unsigned SMTP_TIMEOUT_MS = 30000;

// The profile's "Address" (and "Name"); without one, the Windows user at this computer.
mdcore::OutgoingAddress SenderOf(const SendContext &context)
{
    mdcore::OutgoingAddress from;
    from.address = std::string(mdcore::PlainAddress(ReadProfileText(context.profile, "Address")));
    from.name = ReadProfileText(context.profile, "Name");
    if (from.address.empty()) {
        char user[257] = "";
        DWORD size = sizeof user;
        if (!GetUserNameA(user, &size))
            user[0] = '\0';
        std::string local = TameName(user);
        from.address = (local.empty() ? std::string("user") : local) + "@" + HostName();
    }
    return from;
}

// Seconds since 1970 (UTC) and the local offset in minutes.
void Now(std::int64_t *utcSeconds, int *offsetMinutes)
{
    FILETIME utc, local;
    GetSystemTimeAsFileTime(&utc);
    FileTimeToLocalFileTime(&utc, &local);
    ULARGE_INTEGER u = {{utc.dwLowDateTime, utc.dwHighDateTime}};
    ULARGE_INTEGER l = {{local.dwLowDateTime, local.dwHighDateTime}};
    const std::int64_t ticksPerSecond = 10000000;
    const std::int64_t epoch = 11644473600LL; // 1601 to 1970
    *utcSeconds = static_cast<std::int64_t>(u.QuadPart / ticksPerSecond) - epoch;
    std::int64_t diff =
        static_cast<std::int64_t>(l.QuadPart) - static_cast<std::int64_t>(u.QuadPart);
    *offsetMinutes =
        static_cast<int>((diff + (diff >= 0 ? 30 : -30) * ticksPerSecond) / (60 * ticksPerSecond));
}

void Tell(HWND owner, const std::string &text) { SendBox(owner, text, MB_ICONSTOP); }

// The store's copy of the message, under the session's lock; false when the session was
// logged off meanwhile.
bool FileCopy(const SendContext &context, MdCopy copy, const std::string &message,
              std::int64_t seconds)
{
    std::lock_guard<std::recursive_mutex> guard(context.session->lock);
    return !context.session->ended && context.session->store->FileCopy(copy, message, seconds);
}

} // namespace

void SendBox(HWND owner, const std::string &text, UINT icon)
{
    MessageBoxA(owner, text.c_str(), MdText(IDS_MD_CAPTION).c_str(), MB_OK | icon);
}

ULONG SubmitDraft(const SendContext &context, const OutgoingDraft &draft, HWND owner,
                  bool showBoxes)
{
    SmtpServer server;
    if (!SendUnavailableReason(context).empty() || !ParseSmtpServer(context.smtpServer, &server)) {
        if (showBoxes)
            Tell(owner, SendUnavailableReason(context));
        return MAPI_E_FAILURE;
    }
    MdStore &store = *context.session->store;
    bool usable;
    {
        // A logoff on another thread wipes the password: not while it is copied.
        std::lock_guard<std::recursive_mutex> guard(context.session->lock);
        if (context.session->ended) {
            if (showBoxes)
                Tell(owner, MdText(IDS_MD_SEND_SESSION_ENDED));
            return MAPI_E_INVALID_SESSION;
        }
        usable = store.OutgoingServer(&server);
    }
    if (!usable) {
        if (showBoxes)
            Tell(owner, MdText(IDS_MD_SEND_BAD_SECURITY));
        return MAPI_E_FAILURE;
    }

    mdcore::OutgoingMessage message;
    message.from = SenderOf(context);
    message.to = draft.to;
    message.cc = draft.cc;
    message.bcc = draft.bcc;
    message.subject = draft.subject;
    message.body = draft.body;
    message.attachments = draft.attachments;
    Now(&message.date, &message.utcOffsetMinutes);
    std::string unique = NewUniqueName(message.date);
    message.messageIdLeft = unique.substr(0, unique.find('.', unique.find('Q')));
    size_t at = message.from.address.rfind('@');
    message.messageIdDomain =
        at != std::string::npos ? TameName(message.from.address.c_str() + at + 1) : HostName();
    if (message.messageIdDomain.empty())
        message.messageIdDomain = HostName();

    // What is sent never names the blind copies; the sender's own copy keeps them, as mail
    // clients do.
    std::string text, ownCopy;
    if (!mdcore::IsSafeAddress(message.from.address) ||
        !mdcore::BuildMessage(message, mdcore::Win32Converter(), text) ||
        !mdcore::BuildMessage(message, mdcore::Win32Converter(), ownCopy, true)) {
        if (showBoxes)
            Tell(owner,
                 MdText(mdcore::IsSafeAddress(message.from.address) ? IDS_MD_SEND_BAD_ADDRESS
                                                                    : IDS_MD_SEND_BAD_SENDER));
        return MAPI_E_FAILURE;
    }

    std::vector<std::string> recipients;
    for (const auto *list : {&draft.to, &draft.cc, &draft.bcc})
        for (const mdcore::OutgoingAddress &a : *list)
            recipients.push_back(a.address);
    if (recipients.empty()) {
        if (showBoxes)
            Tell(owner, MdText(IDS_MD_SEND_NO_RECIPIENTS));
        return MAPI_E_INVALID_RECIPS;
    }

    SmtpResult sent = SmtpSend(server, message.from.address, recipients, text, SMTP_TIMEOUT_MS);
    if (sent.status != SmtpStatus::Sent) {
        ULONG code = sent.status == SmtpStatus::NetworkFailure     ? MAPI_E_NETWORK_FAILURE
                     : sent.status == SmtpStatus::RecipientRefused ? MAPI_E_UNKNOWN_RECIPIENT
                     : sent.status == SmtpStatus::BadAddress       ? MAPI_E_INVALID_RECIPS
                                                                   : MAPI_E_FAILURE;
        if (showBoxes) {
            std::string say =
                MdTextWith(IDS_MD_SEND_NOT_SENT, sent.status == SmtpStatus::PlainPassword
                                                     ? MdText(IDS_MD_SEND_PLAIN_PASSWORD)
                                                     : std::string(sent.detail));
            if (FileCopy(context, MdCopy::Draft, ownCopy, message.date))
                say += "\r\n\r\n" + MdText(store.TextId(MdStoreText::DraftKept));
            Tell(owner, say);
        }
        return code;
    }
    // The message is out; a missing copy is worth a word but does not make it unsent.
    if (!FileCopy(context, MdCopy::Sent, ownCopy, message.date) && showBoxes)
        SendBox(owner, MdText(store.TextId(MdStoreText::SentNotFiled)), MB_ICONEXCLAMATION);
    return SUCCESS_SUCCESS;
}
