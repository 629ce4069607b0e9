// The records a listing of new/ and cur/ and the envelope cache are made of, and how a file
// name becomes one: plain C++ with no Win32 in it, shared by the store and the index reader
// (which the fuzzer builds natively).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One message file as a listing found it.
struct MdMessageFile {
    std::string fileName; // the name in new/ or cur/, info part included
    std::string id;       // the unique name without the info part
    bool inCur = false;
    bool unread = true;            // its info has no S flag (in new/ or in cur/)
    bool gone = false;             // moved away by this session since the walk was built
    std::int64_t deliveryTime = 0; // seconds since 1970 (UTC): from the name, else file time
    std::uint64_t size = 0;
    std::uint64_t writeTime = 0; // the file's last write time, FILETIME as a number
    // The delivery time as MAPIReadMail gives it, once made, and the time zone it was made in
    // (MdMailbox::zoneNumber; 0: not made yet).
    char received[24] = "";
    std::uint32_t receivedZone = 0;
};

struct MdFolderListing {
    std::vector<MdMessageFile> files;
    std::uint64_t folderTime = 0; // the folder's last write time when it was listed
    bool trusted = false;         // false: list it again at the next refresh
};

struct MdEnvelope {
    std::uint64_t size = 0; // the file it was parsed from
    std::uint64_t writeTime = 0;
    std::string author;        // ANSI, decoded: From's display name, else its address
    std::string authorAddress; // From's address as written
    std::string subject;       // ANSI, decoded
    std::uint32_t fileCount = 0;
};

// A message file of a listing from its name in new/ or cur/, size and write time; false when
// the name is not a message's (a dot file, a device's name, no unique name, or a path).
bool DescribeMessageFile(const std::string &fileName, bool cur, std::uint64_t size,
                         std::uint64_t writeTime, MdMessageFile &file);

// Seconds since 1970 of a FILETIME number.
std::int64_t FileTimeToUnix(std::uint64_t fileTime);
