/*
 * Turns directory entries into listing records and envelopes into store records, both of which
 * point by offset into a shared block of text. Each add notes the block's current end as the
 * record's offset before it appends the text. Dropping an envelope only marks it and counts its
 * bytes, which Compact later reads to decide whether to reclaim them.
 */
#include "store_records.h"

#include "mdcore.h"

namespace {

constexpr std::uint64_t UNIX_EPOCH_AS_FILETIME = 116444736000000000ULL;

} // namespace

bool AddMessageFile(MdFolderListing &listing, std::string_view fileName, std::uint64_t size,
                    std::uint64_t writeTime)
{
    // Dot files are not messages (Maildir convention); a device's name would open the device.
    if (fileName.empty() || fileName[0] == '.' || fileName.size() >= 0xFFFF ||
        fileName.find_first_of("\\/") != std::string_view::npos || mdcore::IsDeviceName(fileName))
        return false;
    mdcore::UniqueName name = mdcore::SplitUniqueName(fileName);
    // A name such as ":2,S" is all info part and leaves no identifier to know the message by.
    if (name.id.empty())
        return false;
    MdMessageFile file;
    file.nameAt = static_cast<std::uint32_t>(listing.names.size());
    // The length check above keeps both casts within 16 bits.
    file.nameLength = static_cast<std::uint16_t>(fileName.size());
    file.idLength = static_cast<std::uint16_t>(name.id.size());
    // Tools that mark mail read in place leave new/NAME:2,S: the info tells, not the folder.
    file.unread = !mdcore::HasFlag(name, 'S');
    file.size = size;
    file.writeTime = writeTime;
    file.deliveryTime = name.hasTime ? name.deliveryTime : FileTimeToUnix(writeTime);
    listing.names.append(fileName.data(), fileName.size());
    listing.files.push_back(file);
    return true;
}

// No search is made for an earlier record of the same id. The index returned holds until Compact
// moves the record or Clear removes it.
std::uint32_t MdEnvelopeStore::Add(std::string_view id, const MdEnvelope &envelope)
{
    MdEnvelopeRecord record;
    record.size = envelope.size;
    record.writeTime = envelope.writeTime;
    record.fileCount = envelope.fileCount;
    record.textAt = static_cast<std::uint32_t>(texts.size());
    record.idLength = static_cast<std::uint32_t>(id.size());
    record.authorLength = static_cast<std::uint32_t>(envelope.author.size());
    record.addressLength = static_cast<std::uint32_t>(envelope.authorAddress.size());
    record.subjectLength = static_cast<std::uint32_t>(envelope.subject.size());
    // The order id, author, address, subject is what the accessors add their offsets up by.
    texts.append(id.data(), id.size());
    texts += envelope.author;
    texts += envelope.authorAddress;
    texts += envelope.subject;
    records.push_back(record);
    return static_cast<std::uint32_t>(records.size() - 1);
}

void MdEnvelopeStore::Drop(std::uint32_t index)
{
    MdEnvelopeRecord &record = records[index];
    // A second drop must not count the same bytes again.
    if (!record.live)
        return;
    record.live = false;
    deadBytes +=
        record.idLength + record.authorLength + record.addressLength + record.subjectLength;
}

void MdEnvelopeStore::Clear()
{
    records.clear();
    texts.clear();
    deadBytes = 0;
}

std::int64_t FileTimeToUnix(std::uint64_t fileTime)
{
    // The subtraction is unsigned and would wrap to a huge time for dates before 1970.
    if (fileTime < UNIX_EPOCH_AS_FILETIME)
        return 0;
    // FILETIME counts 100-nanosecond steps, so 15000000 steps past 1970 give 1 second, rounded
    // down.
    return static_cast<std::int64_t>((fileTime - UNIX_EPOCH_AS_FILETIME) / 10000000ULL);
}
