// The store side of a session: the listings of new/ and cur/, the walk built from them, and
// the parsed envelopes. A folder is listed again only when its modification time changed, and
// a message file is opened only when no envelope for its name, size and time is kept.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/local_time.h"
#include "store/maildir/folder_watch.h"
#include "core/store_records.h"

// One message of the walk: where its listing keeps it, and what this session did to it since.
struct MdWalkEntry {
    std::uint32_t file = 0; // its index in the listing
    bool listedInCur = false;
    bool inCur = false;  // where the file is now
    bool unread = false; // as the file's name says now
    bool gone = false;   // moved away by this session since the walk was built
    // The delivery time as MAPIReadMail gives it, once made in the walk's receivedZone.
    char received[20] = "";
};

// An open-addressing table of walk positions, keyed by the messages' own identifiers where
// their listings keep them: a slot is one word, and nothing is copied.
class MdIdTable {
public:
    static constexpr std::uint32_t EMPTY = 0xFFFFFFFFu;
    void Reset(size_t count);
    // The value under key (keyOf(value) gives a value's key), or EMPTY.
    template <typename KeyOf>
    std::uint32_t Find(std::string_view key, KeyOf keyOf) const;
    // The slot holding the value under key, or the empty one it would take.
    template <typename KeyOf>
    std::uint32_t &Slot(std::string_view key, KeyOf keyOf);

private:
    std::vector<std::uint32_t> slots_;
};

struct MdMailbox {
    std::string root; // the Maildir, no trailing backslash
    MdFolderListing newFolder, curFolder;
    // While the session lasts, what changed in new/ and cur/ is learned from these.
    MdFolderWatch newWatch, curWatch;
    std::vector<MdWalkEntry> walk; // oldest delivery first, ties by name
    // For each walk position, the first position at or after it that was unread when the
    // walk was built; walk.size() when none. One element more than walk.
    std::vector<std::uint32_t> nextUnread;
    // Every message's identifier -> walk position, made anew whenever the walk is rebuilt.
    MdIdTable positions;
    // The identifiers handed out for names too long to be one, by walk position, and the way
    // back from each of them.
    struct IdForms {
        std::string shortForm; // shorter than 64 characters
        std::string longForm;  // shorter than 512 (MAPI_LONG_MSGID)
    };
    std::unordered_map<std::uint32_t, IdForms> idForms;
    std::unordered_map<std::string_view, std::uint32_t> formPositions;
    // The names this session gave files it marked read, by walk position.
    std::unordered_map<std::uint32_t, std::string> renamed;
    // The position MAPIFindNext handed out last: a caller walking the store passes that
    // identifier straight back (as seed, to MAPIReadMail), found so without a hash lookup.
    long lastHanded = -1;
    MdEnvelopeStore envelopes;
    // By walk position, the kept envelope of its message (MdEnvelopeStore::NONE: none), linked
    // whenever the walk is rebuilt or an envelope kept.
    std::vector<std::uint32_t> walkEnvelopes;
    bool envelopesChanged = false; // the index file is behind (envelopes or listings)
    std::string indexPath;         // "" when there is nowhere to keep one
    // The local time zone, taken at each walk's start, and the one the walk's received texts
    // were made in.
    MdTimeZone zone;
    std::uint32_t receivedZone = 0;
};

// Lists new/ and cur/ again where they changed and rebuilds the walk if one did. False when
// a folder cannot be listed (the Maildir is gone); the walk then holds what could be learned.
bool RefreshMailbox(MdMailbox &box);

// The listing's record of a walk position's file, and its identifier.
MdMessageFile &FileAt(MdMailbox &box, size_t position);
const MdMessageFile &FileAt(const MdMailbox &box, size_t position);
std::string_view IdAt(const MdMailbox &box, size_t position);

constexpr long MD_NOT_FOUND = -1;
// The walk position of an identifier in either form, or MD_NOT_FOUND.
long FindMessage(const MdMailbox &box, const char *id);
// The first position after `position` (MD_NOT_FOUND: from the start) of a message still
// there, unread only when asked; walk.size() when there is none.
size_t NextMessage(const MdMailbox &box, long position, bool unreadOnly);

// The identifier handed out for a walk position: the unique name, or its short form when it
// does not fit (shorter than 512 characters with MAPI_LONG_MSGID, else shorter than 64). Every
// form leads back to its own message alone.
std::string_view MessageIdFor(const MdMailbox &box, size_t position, bool longForm);

// The file's name now, and <root>\new\<name> or <root>\cur\<name>.
std::string_view FileNameAt(const MdMailbox &box, size_t position);
std::string MessagePath(const MdMailbox &box, size_t position);
std::string FolderPath(const MdMailbox &box, bool cur);

template <typename KeyOf>
std::uint32_t MdIdTable::Find(std::string_view key, KeyOf keyOf) const
{
    if (slots_.empty())
        return EMPTY;
    const size_t mask = slots_.size() - 1;
    for (size_t at = std::hash<std::string_view>()(key) & mask;; at = (at + 1) & mask) {
        std::uint32_t value = slots_[at];
        if (value == EMPTY || keyOf(value) == key)
            return value;
    }
}

template <typename KeyOf>
std::uint32_t &MdIdTable::Slot(std::string_view key, KeyOf keyOf)
{
    const size_t mask = slots_.size() - 1;
    for (size_t at = std::hash<std::string_view>()(key) & mask;; at = (at + 1) & mask) {
        std::uint32_t &value = slots_[at];
        if (value == EMPTY || keyOf(value) == key)
            return value;
    }
}
