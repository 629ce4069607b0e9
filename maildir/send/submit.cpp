// Submitting a draft: the sender from the profile, the message from the core's builder, the
// SMTP conversation, and the copy filed in .Sent (or, when sending failed in the window, in
// .Drafts, so that what the user wrote is kept).
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/charset_win32.h"
#include "store/imap/imap_calls.h"
#include "platform/password.h"
#include "platform/profile.h"
#include "send/send.h"
#include "smtp/smtp.h"

namespace {

// The longest we wait for the connection and for each reply of the server.
constexpr unsigned SMTP_TIMEOUT_MS = 30000;
// The Maildir info separator: the standard ':' where the file system takes it, else ';'
// (Windows file names cannot hold ':'), as the store does when it marks mail read.
constexpr char INFO_SEPARATORS[] = {':', ';'};

// A text value of the profile, checked for type and size; "" when missing.
std::string ProfileValue(const char *profile, const char *name)
{
    char path[512];
    snprintf(path, sizeof path, "%s\\%s", MD_PROFILES_KEY, profile);
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::string();
    char value[512] = "";
    DWORD type = 0;
    DWORD size = sizeof value - 1;
    LONG status =
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(value), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ || size >= sizeof value)
        return std::string();
    value[size] = '\0';
    return value;
}

// Letters, digits, '.', '-' and '_' of text: a safe local part or host name.
std::string Tame(const char *text)
{
    std::string out;
    for (const char *p = text; *p != '\0'; ++p)
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
            *p == '.' || *p == '-' || *p == '_')
            out += *p;
    return out;
}

std::string HostName()
{
    char host[256] = "";
    DWORD size = sizeof host;
    if (!GetComputerNameExA(ComputerNameDnsHostname, host, &size))
        host[0] = '\0';
    std::string tame = Tame(host);
    return tame.empty() ? "localhost" : tame;
}

// The profile's "Address" (and "Name"); without one, the Windows user at this computer.
mdcore::OutgoingAddress SenderOf(const SendContext &context)
{
    mdcore::OutgoingAddress from;
    from.address = std::string(mdcore::PlainAddress(ProfileValue(context.profile, "Address")));
    from.name = ProfileValue(context.profile, "Name");
    if (from.address.empty()) {
        char user[257] = "";
        DWORD size = sizeof user;
        if (!GetUserNameA(user, &size))
            user[0] = '\0';
        std::string local = Tame(user);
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
    *offsetMinutes = static_cast<int>((diff + (diff >= 0 ? 30 : -30) * ticksPerSecond) /
                                      (60 * ticksPerSecond));
}

// A Maildir unique name: seconds, microseconds, process, sequence, host.
std::string UniqueName(std::int64_t seconds)
{
    static LONG sequence = 0;
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULARGE_INTEGER t = {{ft.dwLowDateTime, ft.dwHighDateTime}};
    char name[300];
    snprintf(name, sizeof name, "%lld.M%luP%luQ%ld.%s", static_cast<long long>(seconds),
             static_cast<unsigned long>((t.QuadPart / 10) % 1000000),
             static_cast<unsigned long>(GetCurrentProcessId()), InterlockedIncrement(&sequence),
             HostName().c_str());
    return name;
}

bool WriteNewFile(const std::string &path, const std::string &data)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool ok = WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
              written == data.size() && FlushFileBuffers(h);
    CloseHandle(h);
    if (!ok)
        DeleteFileA(path.c_str());
    return ok;
}

// Delivers into the Maildir++ folder `folder` (".Sent") the Maildir way, already seen and
// with `flag`: written in tmp/, then renamed into cur/.
bool FileCopy(const SendContext &context, const char *folder, char flag, const std::string &data,
              std::int64_t seconds)
{
    std::string root = std::string(context.maildir) + "\\" + folder;
    if (context.maildir[0] == '\0' || !EnsureMaildir(root.c_str()))
        return false;
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::string name = UniqueName(seconds);
        std::string tmp = root + "\\tmp\\" + name;
        if (!WriteNewFile(tmp, data))
            continue;
        for (char separator : INFO_SEPARATORS) {
            std::string flags = mdcore::WithFlag(mdcore::WithFlag(name, 'S', separator), flag);
            std::string cur = root + "\\cur\\" + flags;
            if (MoveFileA(tmp.c_str(), cur.c_str()))
                return true;
        }
        DeleteFileA(tmp.c_str());
    }
    return false;
}

// The security and login of the profile's SMTP server: an IMAP profile's own; for a Maildir
// profile "SmtpSecurity" (none when missing, as before there was a choice) and "SmtpUser"
// with the password kept for the profile.
bool SecureServer(const SendContext &context, SmtpServer *server)
{
    if (context.imap != nullptr)
        return ImapSmtpServer(*context.imap, server);
    std::string security = ProfileValue(context.profile, "SmtpSecurity");
    SmtpSecurity chosen = SmtpSecurity::None;
    if (!security.empty() && !ParseSmtpSecurity(security.c_str(), &chosen))
        return false;
    if (chosen != SmtpSecurity::None && !ParseSmtpServer(context.smtpServer, server, chosen))
        return false;
    server->user = ProfileValue(context.profile, "SmtpUser");
    if (!server->user.empty()) {
        std::string key = std::string(MD_PROFILES_KEY) + "\\" + context.profile;
        LoadImapPassword(key.c_str(), &server->password);
    }
    return true;
}

// Files a copy of the message: in the Maildir++ folder, or on an IMAP account's server.
bool FileCopyOf(const SendContext &context, bool sent, const std::string &data,
                std::int64_t seconds)
{
    if (context.imap != nullptr)
        return sent ? ImapFileCopy(*context.imap, "\\Sent", "Sent", "\\Seen", data)
                    : ImapFileCopy(*context.imap, "\\Drafts", "Drafts", "\\Seen \\Draft", data);
    return sent ? FileCopy(context, ".Sent", 'S', data, seconds)
                : FileCopy(context, ".Drafts", 'D', data, seconds);
}

void Tell(HWND owner, const char *text)
{
    MessageBoxA(owner, text, SEND_CAPTION, MB_OK | MB_ICONSTOP);
}

} // namespace

ULONG SubmitDraft(const SendContext &context, const OutgoingDraft &draft, HWND owner,
                  bool showBoxes)
{
    SmtpServer server;
    if (!SendUnavailableReason(context).empty() || !ParseSmtpServer(context.smtpServer, &server)) {
        if (showBoxes)
            Tell(owner, SendUnavailableReason(context).c_str());
        return MAPI_E_FAILURE;
    }
    if (!SecureServer(context, &server)) {
        if (showBoxes)
            Tell(owner, "Sending is not available: the profile's SmtpSecurity is not one of "
                        "none, starttls or tls.");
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
    std::string unique = UniqueName(message.date);
    message.messageIdLeft = unique.substr(0, unique.find('.', unique.find('Q')));
    size_t at = message.from.address.rfind('@');
    message.messageIdDomain = at != std::string::npos ? Tame(message.from.address.c_str() + at + 1)
                                                      : HostName();
    if (message.messageIdDomain.empty())
        message.messageIdDomain = HostName();

    // What is sent never names the blind copies; the sender's own copy keeps them, as mail
    // clients do.
    std::string text, ownCopy;
    if (!mdcore::IsSafeAddress(message.from.address) ||
        !mdcore::BuildMessage(message, mdcore::Win32Converter(), text) ||
        !mdcore::BuildMessage(message, mdcore::Win32Converter(), ownCopy, true)) {
        if (showBoxes)
            Tell(owner, mdcore::IsSafeAddress(message.from.address)
                            ? "The message could not be built: an address is not valid."
                            : "The sender address of this profile (Address) is not a valid mail "
                              "address.");
        return MAPI_E_FAILURE;
    }

    std::vector<std::string> recipients;
    for (const auto *list : {&draft.to, &draft.cc, &draft.bcc})
        for (const mdcore::OutgoingAddress &a : *list)
            recipients.push_back(a.address);
    if (recipients.empty()) {
        if (showBoxes)
            Tell(owner, "The message has no recipients.");
        return MAPI_E_INVALID_RECIPS;
    }

    SmtpResult sent = SmtpSend(server, message.from.address, recipients, text, SMTP_TIMEOUT_MS);
    if (sent.status != SmtpStatus::Sent) {
        ULONG code = sent.status == SmtpStatus::NetworkFailure     ? MAPI_E_NETWORK_FAILURE
                     : sent.status == SmtpStatus::RecipientRefused ? MAPI_E_UNKNOWN_RECIPIENT
                     : sent.status == SmtpStatus::BadAddress       ? MAPI_E_INVALID_RECIPS
                                                                   : MAPI_E_FAILURE;
        if (showBoxes) {
            std::string say = std::string("The message was not sent. ") + sent.detail;
            if (FileCopyOf(context, false, ownCopy, message.date))
                say += context.imap != nullptr
                           ? "\r\n\r\nIt was kept in the folder Drafts on the mail server."
                           : "\r\n\r\nIt was kept in the folder .Drafts of your Maildir.";
            Tell(owner, say.c_str());
        }
        return code;
    }
    // The message is out; a missing copy is worth a word but does not make it unsent.
    if (!FileCopyOf(context, true, ownCopy, message.date) && showBoxes)
        MessageBoxA(owner,
                    context.imap != nullptr
                        ? "The message was sent, but no copy could be filed in the folder Sent."
                        : "The message was sent, but no copy could be filed in the folder .Sent.",
                    SEND_CAPTION, MB_OK | MB_ICONEXCLAMATION);
    return SUCCESS_SUCCESS;
}
