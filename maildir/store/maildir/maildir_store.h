// What the Simple MAPI exports do with a session's Maildir. Each returns a MAPI result code
// and expects the caller to hold the session's lock.
#pragma once

#include <string>

#include "core/mdcore.h"
#include "store/maildir/mailbox.h"
#include "store/message_block.h"
#include "api/session.h"

// The identifier of the next message after seed ("" or null: the first) into out, which
// holds 512 characters with MAPI_LONG_MSGID, else 64.
ULONG FindNextMessage(MdSession &session, const char *seed, FLAGS flags, char *out);
// The message as one block for MAPIFreeBuffer; marks it read unless MAPI_PEEK.
ULONG ReadMessage(MdSession &session, const char *id, FLAGS flags, lpMapiMessage *message);
// The content of a message read whole (data, parsed as ParseMessage did with flags): its
// recipients, the note text (with MAPI_BODY_AS_FILE the first file instead), and the
// attachments written for the caller into *folder ("" when none), which the session removes
// at logoff. A MAPI result code.
ULONG FillWholeContent(MdSession &session, const std::string &data,
                       const mdcore::ParsedMessage &parsed, FLAGS flags, MdMessageContent &content,
                       std::string *folder);
// The block a read hands out, for either store: the originator from the envelope's texts, the
// attachments (or, envelope only, their count), the block built; when it cannot be, what the
// read wrote is removed again. A MAPI result code.
ULONG BuildReadBlock(MdSession &session, MdMessageContent &content, const std::string &author,
                     const std::string &authorAddress, std::uint32_t fileCount, bool envelopeOnly,
                     const std::string &data, const mdcore::ParsedMessage &parsed, FLAGS flags,
                     lpMapiMessage *block);
// Moves the message into the Maildir++ folder .Trash.
ULONG DeleteMessage(MdSession &session, const char *id);

// The walk position of id; lists the folders again once when it is not there (or was moved
// away). MD_NOT_FOUND when it is not in the Maildir.
long LocateMessage(MdMailbox &box, const char *id);

// Opens a message file for reading. On ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND the
// folders are listed again and the message looked up once more (another client may have
// moved it); *position follows. Returns a MAPI result code.
ULONG OpenMessageFile(MdMailbox &box, const std::string &id, long *position, void **handle);
