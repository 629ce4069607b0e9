// The store side of a session: the listings of new/ and cur/, the walk built from them, and
// the parsed envelopes. A folder is listed again only when its modification time changed, and
// a message file is opened only when no envelope for its name, size and time is kept.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/local_time.h"
#include "store/maildir/folder_watch.h"
#include "core/store_records.h"

struct MdMailbox {
    std::string root; // the Maildir, no trailing backslash
    MdFolderListing newFolder, curFolder;
    // While the session lasts, what changed in new/ and cur/ is learned from these.
    MdFolderWatch newWatch, curWatch;
    std::vector<MdMessageFile> walk; // oldest delivery first, ties by name
    // For each walk position, the first position at or after it that was unread when the
    // walk was built; walk.size() when none. One element more than walk.
    std::vector<std::uint32_t> nextUnread;
    // Every id form -> position: views of the walk's ids and of idForms' texts, made anew
    // whenever the walk is rebuilt (nothing else changes those texts).
    std::unordered_map<std::string_view, std::uint32_t> positions;
    // The identifiers handed out for names too long to be one, by walk position.
    struct IdForms {
        std::string shortForm; // shorter than 64 characters
        std::string longForm;  // shorter than 512 (MAPI_LONG_MSGID)
    };
    std::unordered_map<std::uint32_t, IdForms> idForms;
    // The position MAPIFindNext handed out last: a caller walking the store passes that
    // identifier straight back (as seed, to MAPIReadMail), found so without a hash lookup.
    long lastHanded = -1;
    std::unordered_map<std::string, MdEnvelope> envelopes; // by id
    // By walk position, the kept envelope found for it (null or missing: not looked up yet), so
    // that every later check reads it without hashing the name. Emptied whenever the walk is
    // rebuilt or an envelope is dropped; a map's elements stay where they are as others come.
    std::vector<const MdEnvelope *> walkEnvelopes;
    bool envelopesChanged = false; // the index file is behind (envelopes or listings)
    std::string indexPath;         // "" when there is nowhere to keep one
    // The local time zone, taken at each walk's start.
    MdTimeZone zone;
};

// Lists new/ and cur/ again where they changed and rebuilds the walk if one did. False when
// a folder cannot be listed (the Maildir is gone); the old walk stays.
bool RefreshMailbox(MdMailbox &box);

constexpr long MD_NOT_FOUND = -1;
// The walk position of an identifier in either form, or MD_NOT_FOUND.
long FindMessage(const MdMailbox &box, const char *id);
// The first position after `position` (MD_NOT_FOUND: from the start) of a message still
// there, unread only when asked; walk.size() when there is none.
size_t NextMessage(const MdMailbox &box, long position, bool unreadOnly);

// The identifier handed out for a walk position: the unique name, or its short form when it
// does not fit (shorter than 512 characters with MAPI_LONG_MSGID, else shorter than 64). Every
// form leads back to its own message alone.
const std::string &MessageIdFor(const MdMailbox &box, size_t position, bool longForm);

// <root>\new\<name> or <root>\cur\<name>.
std::string MessagePath(const MdMailbox &box, const MdMessageFile &file);
std::string FolderPath(const MdMailbox &box, bool cur);
