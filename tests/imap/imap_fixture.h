// The servers of imap_server.py as the tests see them: ports, certificates, the account
// "alice" and her Maildir as Dovecot keeps it.
#pragma once

#include "imap/imap_client.h"

#include <wincrypt.h>

#include <string>

std::string ServerDir();
unsigned short ServerPort(const char *name);
// The SHA-256 in hex of a certificate of the run ("good" or "bad").
std::string CertificateSha256Of(const char *name);

// An account on localhost, pinned to Dovecot's certificate unless pin is null.
ImapAccount TestAccount(ImapSecurity security, const char *user, const char *password,
                        const char *pin = "");

// Alice's Maildir folder ("" = INBOX, ".Trash", ".Sent").
std::string AliceFolder(const char *folder);
// Removes every message of alice's INBOX, Trash and Sent.
void ClearAlice();
// A message into alice's INBOX new/ under the unique name; the path.
std::string DeliverToAlice(const std::string &uniqueName, const std::string &message);
// The file name (in cur/ or new/ of the folder) of the message delivered as uniqueName;
// "" when none.
std::string FindAliceMessage(const char *folder, const std::string &uniqueName);
// The flags of that message's name ("" when none or not found).
std::string AliceFlags(const char *folder, const std::string &uniqueName);

// Adds a certificate of the run ("good", "bad", "expired") to the current user's Root store
// for the guard's life.
class TrustedRoot {
public:
    explicit TrustedRoot(const char *name);
    ~TrustedRoot();
    TrustedRoot(const TrustedRoot &) = delete;
    TrustedRoot &operator=(const TrustedRoot &) = delete;
    bool ok() const { return added_; }

private:
    std::string der_;
    bool added_ = false;
};
