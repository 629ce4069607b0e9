// What the Simple MAPI exports do with a session's Maildir. Each returns a MAPI result code
// and expects the caller to hold the session's lock.
#pragma once

#include <string>

#include "mailbox.h"
#include "session.h"

// The identifier of the next message after seed ("" or null: the first) into out, which
// holds 512 characters with MAPI_LONG_MSGID, else 64.
ULONG FindNextMessage(MdSession &session, const char *seed, FLAGS flags, char *out);
// The message as one block for MAPIFreeBuffer; marks it read unless MAPI_PEEK.
ULONG ReadMessage(MdSession &session, const char *id, FLAGS flags, lpMapiMessage *message);
// Moves the message into the Maildir++ folder .Trash.
ULONG DeleteMessage(MdSession &session, const char *id);

// The walk position of id; lists the folders again once when it is not there (or was moved
// away). MD_NOT_FOUND when it is not in the Maildir.
long LocateMessage(MdMailbox &box, const char *id);

// Opens a message file for reading. On ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND the
// folders are listed again and the message looked up once more (another client may have
// moved it); *position follows. Returns a MAPI result code.
ULONG OpenMessageFile(MdMailbox &box, const std::string &id, long *position, void **handle);
