// What the Simple MAPI side calls of the IMAP store (imap_store.h has the store itself). No
// network headers here, so the Maildir store's files can include it in any order.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "simple_mapi.h"

struct ImapStore;
struct MdSession;
struct SmtpServer;

// A store not yet opened (the deleter is the store's own, so holders need not know it).
std::shared_ptr<ImapStore> NewImapStore();

// True when the profile's key names an IMAP account (it has "ImapServer").
bool IsImapProfile(const char *profile);
// Opens the store of an IMAP profile as MAPILogon does: the password given, else the one
// kept protected, else (with MAPI_LOGON_UI) the logon dialog. A MAPI result code.
ULONG OpenImapStore(HWND parent, const char *profile, const char *password, FLAGS flags,
                    ImapStore &store);
// Ends the IDLE thread, saves the index and logs out.
void CloseImapStore(ImapStore &store);

ULONG ImapFindNext(ImapStore &store, const char *seed, FLAGS flags, char *out);
// session: for the files a whole read writes (removed at logoff).
ULONG ImapReadMessage(MdSession &session, ImapStore &store, const char *id, FLAGS flags,
                      lpMapiMessage *message);
ULONG ImapDeleteMessage(ImapStore &store, const char *id);
// Appends a message to the folder with the special-use attribute ("\\Sent", "\\Drafts"),
// else the folder named fallback (made when missing), with flags (e.g. "\\Seen").
bool ImapFileCopy(ImapStore &store, const char *attribute, const char *fallback,
                  const char *flags, const std::string &message);
// The profile's SMTP server with its security, user and the session's password; false when
// the profile names none that can be used.
bool ImapSmtpServer(const ImapStore &store, SmtpServer *server);
// The profile's SmtpServer as written ("" when none).
std::string ImapSmtpServerText(const ImapStore &store);
