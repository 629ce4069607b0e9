// The values of a profile that names an IMAP account: ImapServer, ImapSecurity, ImapUser,
// ImapFolder, CertificateSha256, SmtpServer, SmtpSecurity, SmtpUser and AllowPlainPassword
// (ImapPassword is platform/password.h's).
#include "store/imap/imap_store.h"

#include <cstdio>
#include <cstring>

#include "core/copy_cut.h"
#include "platform/module.h"
#include "platform/profile.h"
#include "platform/registry_text.h"
#include "res/mdmapi_ids.h"
#include "store/imap/imap_open.h"

namespace {

// A REG_SZ value, checked for type and size; false when missing or unusable.
bool ReadValue(HKEY key, const char *name, std::string *out)
{
    // The limit is 256 * 2 - 1 = 511, more than the 256-byte arrays of ImapProfile hold, so a long
    // server text is parsed whole but its kept copy is cut.
    return ReadRegistryText(key, name, MdRegText::Plain, IMAP_PROFILE_TEXT * 2 - 1, out);
}

// Looks for the colon only from a closing bracket on, as an IPv6 address has colons of its own:
// "[::1]" has no port, "[::1]:993" and "host:993" have one.
bool HasPort(const std::string &text)
{
    size_t close = text.find(']');
    return text.find(':', close == std::string::npos ? 0 : close) != std::string::npos;
}

} // namespace

// Goes by the value's presence alone: an empty ImapServer or one of another type still makes this
// an IMAP profile. A key that cannot be opened gives false.
bool IsImapProfile(const char *profile)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ProfileKeyPath(profile).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return false;
    bool imap =
        RegQueryValueExA(key, "ImapServer", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return imap;
}

// An unusable IMAP value ends the read with *problem set and *out only partly filled. Unusable
// SMTP values do not: they leave smtpUsable false and the result true.
bool ReadImapProfile(const char *profile, ImapProfile *out, std::string *problem)
{
    *out = ImapProfile();
    problem->clear();
    CopyCut(out->profile, sizeof out->profile, profile);
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ProfileKeyPath(profile).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        *problem = MdText(IDS_MD_IMAP_PROFILE_UNREADABLE);
        return false;
    }
    std::string server, security, user, folder, pin, smtp, smtpSecurity, smtpUser;
    // The results are not looked at: the strings start empty, and the checks below go by
    // emptiness.
    ReadValue(key, "ImapServer", &server);
    ReadValue(key, "ImapSecurity", &security);
    ReadValue(key, "ImapUser", &user);
    ReadValue(key, "ImapFolder", &folder);
    ReadValue(key, "CertificateSha256", &pin);
    ReadValue(key, "SmtpServer", &smtp);
    ReadValue(key, "SmtpSecurity", &smtpSecurity);
    ReadValue(key, "SmtpUser", &smtpUser);
    RegCloseKey(key);

    CopyCut(out->server, sizeof out->server, server.c_str());
    ImapAccount &a = out->account;
    // No value means TLS, but an unknown word is refused rather than taken as a default.
    if (security.empty() || _stricmp(security.c_str(), "tls") == 0)
        a.security = ImapSecurity::Tls;
    else if (_stricmp(security.c_str(), "starttls") == 0)
        a.security = ImapSecurity::StartTls;
    else if (_stricmp(security.c_str(), "none") == 0)
        a.security = ImapSecurity::None;
    else {
        *problem = MdTextWith(IDS_MD_IMAP_BAD_SECURITY, security);
        return false;
    }
    // The host[:port] rules are those of SmtpServer.
    SmtpServer parsed;
    if (!ParseSmtpServer(server.c_str(), &parsed)) {
        *problem = MdTextWith(IDS_MD_IMAP_BAD_SERVER, server);
        return false;
    }
    CopyCut(a.host, sizeof a.host, parsed.host);
    // Needs a.security decided above. "host:1993" gives 1993; plain "host" gives IMAPS_PORT under
    // TLS, else IMAP_PORT, and parsed.port is not used.
    a.port =
        HasPort(server) ? parsed.port : (a.security == ImapSecurity::Tls ? IMAPS_PORT : IMAP_PORT);
    a.user = user;
    if (user.empty()) {
        *problem = MdText(IDS_MD_IMAP_NO_USER);
        return false;
    }
    a.allowPlainPassword = ProfileAllowsPlainPassword(profile);
    // Refused before a password is asked for that would never be sent.
    if (a.security == ImapSecurity::None && !a.allowPlainPassword) {
        *problem = MdText(IDS_MD_IMAP_PLAIN_PASSWORD);
        return false;
    }
    // Without a value the folder stays "INBOX", the default of ImapProfile.
    if (!folder.empty())
        out->folder = ImapFolderFromAnsi(folder);
    if (!pin.empty() && !NormalizeSha256(pin.c_str(), a.pinSha256)) {
        *problem = MdText(IDS_MD_IMAP_BAD_PIN);
        return false;
    }

    CopyCut(out->smtpText, sizeof out->smtpText, smtp.c_str());
    // Stays StartTls when SmtpSecurity is empty, since ParseSmtpSecurity is then skipped.
    SmtpSecurity sendSecurity = SmtpSecurity::StartTls;
    if (!smtp.empty() &&
        (smtpSecurity.empty() || ParseSmtpSecurity(smtpSecurity.c_str(), &sendSecurity)) &&
        ParseSmtpServer(smtp.c_str(), &out->smtp, sendSecurity)) {
        // The password is not set here; OutgoingServer adds it from the session.
        out->smtp.user = smtpUser.empty() ? user : smtpUser;
        out->smtp.allowPlainPassword = a.allowPlainPassword;
        snprintf(out->smtp.pinSha256, sizeof out->smtp.pinSha256, "%s", a.pinSha256);
        out->smtpUsable = true;
    }
    return true;
}
