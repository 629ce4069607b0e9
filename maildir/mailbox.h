// The store side of a session: the listings of new/ and cur/, the walk built from them, and
// the parsed envelopes. A folder is listed again only when its modification time changed, and
// a message file is opened only when no envelope for its name, size and time is kept.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "folder_watch.h"

// One message file as a listing found it.
struct MdMessageFile {
    std::string fileName;          // the name in new/ or cur/, info part included
    std::string id;                // the unique name without the info part
    bool inCur = false;
    bool unread = true;            // in new/, or in cur/ without the S flag
    bool gone = false;             // moved away by this session since the walk was built
    std::int64_t deliveryTime = 0; // seconds since 1970 (UTC): from the name, else file time
    std::uint64_t size = 0;
    std::uint64_t writeTime = 0;   // the file's last write time, FILETIME as a number
    // The delivery time as MAPIReadMail gives it, once made, and the time zone it was made in
    // (MdMailbox::zoneNumber; 0: not made yet).
    char received[24] = "";
    std::uint32_t receivedZone = 0;
};

struct MdFolderListing {
    std::vector<MdMessageFile> files;
    std::uint64_t folderTime = 0;  // the folder's last write time when it was listed
    bool trusted = false;          // false: list it again at the next refresh
};

struct MdEnvelope {
    std::uint64_t size = 0;        // the file it was parsed from
    std::uint64_t writeTime = 0;
    std::string author;            // ANSI, decoded: From's display name, else its address
    std::string authorAddress;     // From's address as written
    std::string subject;           // ANSI, decoded
    std::uint32_t fileCount = 0;
};

struct MdMailbox {
    std::string root;              // the Maildir, no trailing backslash
    MdFolderListing newFolder, curFolder;
    // While the session lasts, what changed in new/ and cur/ is learned from these.
    MdFolderWatch newWatch, curWatch;
    std::vector<MdMessageFile> walk; // oldest delivery first, ties by name
    // For each walk position, the first position at or after it that was unread when the
    // walk was built; walk.size() when none. One element more than walk.
    std::vector<std::uint32_t> nextUnread;
    std::unordered_map<std::string, std::uint32_t> positions; // every id form -> position
    // The position MAPIFindNext handed out last: a caller walking the store passes that
    // identifier straight back (as seed, to MAPIReadMail), found so without a hash lookup.
    long lastHanded = -1;
    // The identifier being looked up, kept so that a lookup reuses its buffer instead of
    // allocating one per call (thousands per check).
    mutable std::string probe;
    std::unordered_map<std::string, MdEnvelope> envelopes;    // by id
    bool envelopesChanged = false; // the index file is behind (envelopes or listings)
    std::string indexPath;         // "" when there is nowhere to keep one
    // The local time zone, taken at each walk's start: asking the system for every message
    // costs more than the rest of reading a kept envelope.
    TIME_ZONE_INFORMATION zone = {};
    bool hasZone = false;
    std::uint32_t zoneNumber = 0;  // counts the changes of zone, so 0 is never current
};

// A message file of a listing from its name in new/ or cur/, size and write time; false when
// the name is not a message's (a dot file, no unique name, or a path).
bool DescribeMessageFile(const std::string &fileName, bool cur, std::uint64_t size,
                         std::uint64_t writeTime, MdMessageFile &file);

// Takes the local time zone afresh; a changed zone gets a new zoneNumber.
void NoteTimeZone(MdMailbox &box);

// Lists new/ and cur/ again where they changed and rebuilds the walk if one did. False when
// a folder cannot be listed (the Maildir is gone); the old walk stays.
bool RefreshMailbox(MdMailbox &box);

constexpr long MD_NOT_FOUND = -1;
// The walk position of an identifier in either form, or MD_NOT_FOUND.
long FindMessage(const MdMailbox &box, const char *id);
// The first position after `position` (MD_NOT_FOUND: from the start) of a message still
// there, unread only when asked; walk.size() when there is none.
size_t NextMessage(const MdMailbox &box, long position, bool unreadOnly);

// The identifier handed out: the unique name, or its stable short form when it does not fit
// (shorter than 512 characters with MAPI_LONG_MSGID, else shorter than 64).
std::string MessageIdForm(const std::string &id, bool longForm);

// <root>\new\<name> or <root>\cur\<name>.
std::string MessagePath(const MdMailbox &box, const MdMessageFile &file);
std::string FolderPath(const MdMailbox &box, bool cur);

// Seconds since 1970 of a FILETIME number.
std::int64_t FileTimeToUnix(std::uint64_t fileTime);
