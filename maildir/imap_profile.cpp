// The values of a profile that names an IMAP account: ImapServer, ImapSecurity, ImapUser,
// ImapFolder, CertificateSha256, SmtpServer, SmtpSecurity and SmtpUser (ImapPassword is
// password.h's).
#include "imap_store.h"

#include <cstdio>
#include <cstring>

#include "profile.h"

namespace {

// A REG_SZ value, checked for type and size; false when missing or unusable.
bool ReadValue(HKEY key, const char *name, std::string *out)
{
    out->clear();
    char value[IMAP_PROFILE_TEXT * 2] = "";
    DWORD type = 0;
    // One byte of the buffer is held back because a REG_SZ may be stored without its terminating
    // zero; the zero added below then has room even after the longest value. Data that does not
    // fit makes the query itself fail, and out stays empty.
    DWORD size = sizeof value - 1;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(value), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ || size >= sizeof value)
        return false;
    value[size] = '\0';
    *out = value;
    return true;
}

bool HasPort(const std::string &text)
{
    // The colons inside a bracketed IPv6 address are not a port's, so the search starts at the
    // bracket's end: "[::1]" has no port, "[::1]:993" has one. Without a bracket the whole text is
    // searched.
    size_t close = text.find(']');
    return text.find(':', close == std::string::npos ? 0 : close) != std::string::npos;
}

void CopyCut(char *out, size_t size, const std::string &text)
{
    // snprintf cuts at size - 1 characters and still ends the text with a zero, so a long value is
    // shortened, not refused.
    snprintf(out, size, "%s", text.c_str());
}

} // namespace

std::string ProfileKeyPath(const char *profile)
{
    return std::string(MD_PROFILES_KEY) + "\\" + profile;
}

bool IsImapProfile(const char *profile)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ProfileKeyPath(profile).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return false;
    // Only the value's presence is asked for, not its type or content: a profile with a malformed
    // ImapServer still counts as IMAP, and ReadImapProfile then says what is wrong with it.
    bool imap = RegQueryValueExA(key, "ImapServer", nullptr, nullptr, nullptr, nullptr) ==
                ERROR_SUCCESS;
    RegCloseKey(key);
    return imap;
}

bool ReadImapProfile(const char *profile, ImapProfile *out, std::string *problem)
{
    *out = ImapProfile();
    problem->clear();
    CopyCut(out->profile, sizeof out->profile, profile);
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ProfileKeyPath(profile).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        *problem = "The mail profile could not be read.";
        return false;
    }
    std::string server, security, user, folder, pin, smtp, smtpSecurity, smtpUser;
    // The results are not looked at: ReadValue empties its string first, so a value that is
    // missing or unusable arrives below as "".
    ReadValue(key, "ImapServer", &server);
    ReadValue(key, "ImapSecurity", &security);
    ReadValue(key, "ImapUser", &user);
    ReadValue(key, "ImapFolder", &folder);
    ReadValue(key, "CertificateSha256", &pin);
    ReadValue(key, "SmtpServer", &smtp);
    ReadValue(key, "SmtpSecurity", &smtpSecurity);
    ReadValue(key, "SmtpUser", &smtpUser);
    RegCloseKey(key);

    CopyCut(out->server, sizeof out->server, server);
    ImapAccount &a = out->account;
    // A missing ImapSecurity means tls, while an unknown word is refused instead of falling back
    // to some mode. This comes before the port, whose default depends on it.
    if (security.empty() || _stricmp(security.c_str(), "tls") == 0)
        a.security = ImapSecurity::Tls;
    else if (_stricmp(security.c_str(), "starttls") == 0)
        a.security = ImapSecurity::StartTls;
    else if (_stricmp(security.c_str(), "none") == 0)
        a.security = ImapSecurity::None;
    else {
        *problem = "The profile's ImapSecurity \"" + security +
                   "\" is not one of tls, starttls or none.";
        return false;
    }
    // The host[:port] rules are those of SmtpServer.
    SmtpServer parsed;
    if (!ParseSmtpServer(server.c_str(), &parsed)) {
        *problem = "The profile's ImapServer \"" + server + "\" is not a valid host[:port].";
        return false;
    }
    CopyCut(a.host, sizeof a.host, parsed.host);
    // The parser is shared with SMTP, so its port is taken only when the text names one. Otherwise
    // tls gets IMAPS_PORT, and starttls and none get IMAP_PORT.
    a.port = HasPort(server) ? parsed.port
                             : (a.security == ImapSecurity::Tls ? IMAPS_PORT : IMAP_PORT);
    a.user = user;
    if (user.empty()) {
        *problem = "The profile names no user (ImapUser).";
        return false;
    }
    // Without ImapFolder the folder stays as ImapProfile's own initial value has it.
    if (!folder.empty())
        out->folder = ImapFolderFromAnsi(folder);
    if (!pin.empty() && !NormalizeSha256(pin.c_str(), a.pinSha256)) {
        *problem = "The profile's CertificateSha256 is not a SHA-256 in hexadecimal.";
        return false;
    }

    CopyCut(out->smtpText, sizeof out->smtpText, smtp);
    SmtpSecurity sendSecurity = SmtpSecurity::StartTls;
    // Trouble in the SMTP values does not fail the profile: the function still returns true with
    // problem empty, and smtpUsable is not set. An empty SmtpSecurity skips its parser and leaves
    // the StartTls above.
    if (!smtp.empty() && (smtpSecurity.empty() || ParseSmtpSecurity(smtpSecurity.c_str(), &sendSecurity)) &&
        ParseSmtpServer(smtp.c_str(), &out->smtp, sendSecurity)) {
        out->smtp.user = smtpUser.empty() ? user : smtpUser;
        // The profile has a single CertificateSha256, so the same pin goes to both the IMAP and
        // the SMTP server.
        snprintf(out->smtp.pinSha256, sizeof out->smtp.pinSha256, "%s", a.pinSha256);
        out->smtpUsable = true;
    }
    return true;
}
