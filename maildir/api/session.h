// Sessions of Maildir MAPI: what one MAPILogon opened (the profile, its Maildir, its SMTP
// server) and the session's listing and envelope cache. Every export that takes a session
// handle starts with FindSession.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "simple_mapi.h"

struct MdMailbox; // the listing of new/ and cur/, the walk and the envelope cache (mailbox.h)
struct ImapStore; // a profile of an IMAP account (imap_store.h)

struct MdSession {
    MdSession();
    ~MdSession();
    MdSession(const MdSession &) = delete;
    MdSession &operator=(const MdSession &) = delete;

    char profile[MD_PROFILE_SIZE] = "";   // the resolved profile name (never empty)
    char maildir[MAX_PATH] = "";          // the Maildir folder, no trailing backslash
    char smtpServer[MD_SMTP_SIZE] = "";   // the profile's "SmtpServer", host[:port]; "" if none
    std::unique_ptr<MdMailbox> mailbox;   // owned by the store code; others leave it alone
    std::vector<std::string> attachmentFolders; // written by its reads; removed at logoff
    std::shared_ptr<ImapStore> imap;      // set when the profile names an IMAP account
    std::recursive_mutex lock;            // held by every call that uses the mailbox
};

// The live session for a handle from MAPILogon, or null (answer MAPI_E_INVALID_SESSION).
// The pointer keeps the record alive even if another thread logs the session off meanwhile.
std::shared_ptr<MdSession> FindSession(LHANDLE handle);

// Opens a session as MAPILogon does (profile null or "" = the default profile; with
// MAPI_LOGON_UI the folder dialog may appear, owned by uiParam). Returns a MAPI result code.
// For exports that accept no session (handle 0): open one, use it, then EndSession. The
// password is an IMAP account's (null: the one kept, or asked for).
ULONG OpenSession(ULONG_PTR uiParam, const char *profile, FLAGS flags, LHANDLE *handle,
                  const char *password = nullptr);
// Ends a session; false when the handle was not a live session.
bool EndSession(LHANDLE handle);

// The DLL's own module, for dialogs and strings from its resources.
HINSTANCE MdInstance();

// Creates folder as a Maildir (the folder itself and its cur/, new/, tmp/) where missing;
// true when all four exist afterwards. For Maildir++ subfolders such as .Trash and .Sent.
bool EnsureMaildir(const char *folder);
// True when folder has the three subfolders cur/, new/ and tmp/.
bool IsMaildir(const char *folder);
