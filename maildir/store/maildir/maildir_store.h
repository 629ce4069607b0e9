// The Maildir store: a profile's Maildir folder behind the store interface. Its calls work on
// the session's mailbox (mailbox.h) and expect the caller to hold the session's lock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "store/maildir/mailbox.h"
#include "store/store.h"

class MaildirStore final : public MdStore {
public:
    // folder: the Maildir, no trailing backslash.
    MaildirStore(const char *profile, const char *folder, const char *smtpServer);

    ULONG FindNext(const char *seed, FLAGS flags, char *out) override;
    ULONG Read(const char *id, FLAGS flags, std::vector<std::string> &attachmentFolders,
               lpMapiMessage *message) override;
    ULONG Delete(const char *id) override;
    bool FileCopy(MdCopy copy, const std::string &message, std::int64_t seconds) override;
    UINT TextId(MdStoreText text) const override;
    std::string SmtpServerText() const override;
    bool OutgoingServer(SmtpServer *server) const override;
    void Close() override;

    MdMailbox box;

private:
    char profile_[MD_PROFILE_SIZE] = "";
    char maildir_[MAX_PATH] = "";
    char smtpServer_[MD_SMTP_SIZE] = "";
};

// The identifier of the next message after seed (walk.cpp).
ULONG FindNextMessage(MdMailbox &box, const char *seed, FLAGS flags, char *out);
// The message as one block for MAPIFreeBuffer; marks it read unless MAPI_PEEK (read.cpp).
ULONG ReadMessage(MdMailbox &box, const char *id, FLAGS flags,
                  std::vector<std::string> &attachmentFolders, lpMapiMessage *message);
// Moves the message into the Maildir++ folder .Trash (trash.cpp).
ULONG DeleteMessage(MdMailbox &box, const char *id);
// Delivers data into the Maildir++ folder `folder` (".Sent") of maildir the Maildir way,
// already seen and with `flag`: written in tmp/, then renamed into cur/ (delivery.cpp).
bool DeliverCopy(const char *maildir, const char *folder, char flag, const std::string &data,
                 std::int64_t seconds);

// The walk position of id; lists the folders again once when it is not there (or was moved
// away). MD_NOT_FOUND when it is not in the Maildir.
long LocateMessage(MdMailbox &box, const char *id);

// Opens a message file for reading. On ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND the
// folders are listed again and the message looked up once more (another client may have
// moved it); *position follows. Returns a MAPI result code.
ULONG OpenMessageFile(MdMailbox &box, const std::string &id, long *position, void **handle);

// Creates folder as a Maildir (the folder itself and its cur/, new/, tmp/) where missing;
// true when all four exist afterwards. For Maildir++ subfolders such as .Trash and .Sent.
bool EnsureMaildir(const char *folder);
// True when folder has the three subfolders cur/, new/ and tmp/.
bool IsMaildir(const char *folder);
