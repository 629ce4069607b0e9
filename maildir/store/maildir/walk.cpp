// MAPIFindNext over a Maildir: the walk of new/ and cur/, oldest delivery first, looked at
// again when a walk starts.
#include <cstring>

#include "store/maildir/maildir_index.h"
#include "store/maildir/maildir_store.h"

long LocateMessage(MdMailbox &box, const char *id)
{
    long position = FindMessage(box, id);
    if (position != MD_NOT_FOUND && !box.walk[static_cast<size_t>(position)].gone)
        return position;
    if (!RefreshMailbox(box))
        return MD_NOT_FOUND;
    position = FindMessage(box, id);
    if (position != MD_NOT_FOUND && box.walk[static_cast<size_t>(position)].gone)
        return MD_NOT_FOUND;
    return position;
}

ULONG FindNextMessage(MdMailbox &box, const char *seed, FLAGS flags, char *out)
{
    long position = MD_NOT_FOUND;
    if (seed == nullptr || *seed == '\0') {
        // A walk starts: the only moment the folders are looked at again.
        if (!RefreshMailbox(box))
            return MAPI_E_FAILURE;
        NoteTimeZone(box.zone);
        // Keep what the previous walk parsed, so a restart opens none of those files.
        if (box.envelopesChanged)
            SaveEnvelopeIndex(box);
    } else {
        position = FindMessage(box, seed);
        if (position == MD_NOT_FOUND) {
            if (!RefreshMailbox(box))
                return MAPI_E_FAILURE;
            position = FindMessage(box, seed);
        }
        if (position == MD_NOT_FOUND)
            return MAPI_E_INVALID_MESSAGE;
    }
    size_t next = NextMessage(box, position, (flags & MAPI_UNREAD_ONLY) != 0);
    if (next >= box.walk.size())
        return MAPI_E_NO_MESSAGES;
    box.lastHanded = static_cast<long>(next);
    std::string_view id = MessageIdFor(box, next, (flags & MAPI_LONG_MSGID) != 0);
    memcpy(out, id.data(), id.size()); // shorter than the buffer by construction
    out[id.size()] = '\0';
    return SUCCESS_SUCCESS;
}
