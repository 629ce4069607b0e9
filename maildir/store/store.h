// The store interface: what a session holds of its mail, whatever kind of store it is (a
// Maildir, an IMAP account, or several of those joined). The exports and sending use a store
// only through this; which kind a profile gets is decided once, by OpenStore
// (store/open_store.cpp), the one place that knows the kinds. A new kind is a folder of its
// own under store/ and a row there.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "simple_mapi.h"

struct SmtpServer;

// The two copies sending files in the store.
enum class MdCopy {
    Sent,  // a message that went out (seen)
    Draft, // a message the window could not send, kept so the user's text is not lost
};

// Texts whose wording depends on where the store keeps its folders.
enum class MdStoreText {
    DraftKept,    // added when a message that was not sent was kept as a draft
    SentNotFiled, // a message went out, but no copy could be filed
};

// The lists, reads and deletes return a MAPI result code, and expect the caller to hold the
// session's lock.
class MdStore {
public:
    MdStore() = default;
    virtual ~MdStore() = default;
    MdStore(const MdStore &) = delete;
    MdStore &operator=(const MdStore &) = delete;

    // The identifier of the next message after seed ("" or null: the first; a walk starts,
    // the store looks again at what is there) into out, which holds 512 characters with
    // MAPI_LONG_MSGID, else 64. MAPI_UNREAD_ONLY: unread ones only.
    virtual ULONG FindNext(const char *seed, FLAGS flags, char *out) = 0;
    // The message as one block for MAPIFreeBuffer; marks it read unless MAPI_PEEK. A folder of
    // attachment files the read writes is added to attachmentFolders (removed at logoff).
    virtual ULONG Read(const char *id, FLAGS flags, std::vector<std::string> &attachmentFolders,
                       lpMapiMessage *message) = 0;
    // Moves the message into the store's Trash, nothing lost.
    virtual ULONG Delete(const char *id) = 0;

    // Files a copy of a message (seconds: its date, since 1970 UTC); false when it could not
    // be. Called with the session's lock held, as the calls above.
    virtual bool FileCopy(MdCopy copy, const std::string &message, std::int64_t seconds) = 0;
    // The string table id of a text about this store's folders.
    virtual UINT TextId(MdStoreText text) const = 0;
    // The profile's SmtpServer as written ("" when none).
    virtual std::string SmtpServerText() const = 0;
    // The security and login for the profile's SMTP server, into *server (parsed from
    // SmtpServerText() already); false when the profile's settings for it cannot be used.
    // Called with the session's lock held: the password copied is the store's until logoff.
    virtual bool OutgoingServer(SmtpServer *server) const = 0;
    // The profile whose Address and Name sign what is sent ("": the session's own).
    virtual std::string SenderProfile() const { return std::string(); }

    // At logoff: keeps what is worth keeping between sessions and lets go of the rest.
    virtual void Close() = 0;
};

// Opens the store of a profile (its name resolved) as MAPILogon does: with MAPI_LOGON_UI (or
// MAPI_PASSWORD_UI) a dialog may ask what is missing, owned by parent. password: an IMAP
// account's (null: the one kept, or asked for). A MAPI result code.
ULONG OpenStore(HWND parent, const char *profile, const char *password, FLAGS flags,
                std::unique_ptr<MdStore> *store);
