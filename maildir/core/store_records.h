// The records a listing of new/ and cur/ and the envelope cache are made of, and how a file
// name becomes one: plain C++ with no Win32 in it, shared by the store and the index reader
// (which the fuzzer builds natively). A Maildir holds tens of thousands of messages, so their
// texts lie end to end in one block per listing and one for the envelopes, and a record holds
// where its texts start and how long they are instead of a heap string each.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// One message file as a listing found it; its name lies in the listing's names.
struct MdMessageFile {
    std::uint32_t nameAt = 0; // the name in new/ or cur/, info part included
    std::uint16_t nameLength = 0;
    std::uint16_t idLength = 0;    // the unique name: the name without its info part
    bool unread = true;            // its info has no S flag (in new/ or in cur/)
    std::int64_t deliveryTime = 0; // seconds since 1970 (UTC): from the name, else file time
    std::uint64_t size = 0;
    std::uint64_t writeTime = 0; // the file's last write time, FILETIME as a number
};

struct MdFolderListing {
    std::vector<MdMessageFile> files;
    std::string names;            // every file's name, end to end
    std::uint64_t folderTime = 0; // the folder's last write time when it was listed
    bool trusted = false;         // false: list it again at the next refresh

    std::string_view NameOf(const MdMessageFile &file) const
    {
        return std::string_view(names.data() + file.nameAt, file.nameLength);
    }
    std::string_view IdOf(const MdMessageFile &file) const
    {
        return std::string_view(names.data() + file.nameAt, file.idLength);
    }
};

// Adds the message file of that name, size and write time to the listing; false (the listing
// as it was) when the name is not a message's: a dot file, a device's name, no unique name, a
// path, or longer than a file system's.
bool AddMessageFile(MdFolderListing &listing, std::string_view fileName, std::uint64_t size,
                    std::uint64_t writeTime);
// Drops the files whose names `gone` says, and the names' bytes with them.
template <typename Gone>
void RemoveMessageFiles(MdFolderListing &listing, Gone gone);

// An envelope as a message's header block gives it.
struct MdEnvelope {
    std::uint64_t size = 0; // the file it was parsed from
    std::uint64_t writeTime = 0;
    std::string author;        // ANSI, decoded: From's display name, else its address
    std::string authorAddress; // From's address as written
    std::string subject;       // ANSI, decoded
    std::uint32_t fileCount = 0;
};

// A kept envelope: its message's id and its texts lie end to end in the store's texts.
struct MdEnvelopeRecord {
    std::uint64_t size = 0;
    std::uint64_t writeTime = 0;
    std::uint32_t textAt = 0;
    std::uint32_t idLength = 0, authorLength = 0, addressLength = 0, subjectLength = 0;
    std::uint32_t fileCount = 0;
    bool live = true; // false: replaced or its message gone; its bytes go at the next Compact
};

struct MdEnvelopeStore {
    static constexpr std::uint32_t NONE = 0xFFFFFFFFu;
    std::vector<MdEnvelopeRecord> records;
    std::string texts;
    std::size_t deadBytes = 0;

    // The index of the envelope added for id.
    std::uint32_t Add(std::string_view id, const MdEnvelope &envelope);
    void Drop(std::uint32_t index);
    void Clear();
    // Takes the bytes of envelopes dropped since out when they are a good part of the whole;
    // `moved` is told each kept record's old and new index.
    template <typename Moved>
    void Compact(Moved moved);

    std::string_view Id(const MdEnvelopeRecord &r) const { return Text(r.textAt, r.idLength); }
    std::string_view Author(const MdEnvelopeRecord &r) const
    {
        return Text(r.textAt + r.idLength, r.authorLength);
    }
    std::string_view Address(const MdEnvelopeRecord &r) const
    {
        return Text(r.textAt + r.idLength + r.authorLength, r.addressLength);
    }
    std::string_view Subject(const MdEnvelopeRecord &r) const
    {
        return Text(r.textAt + r.idLength + r.authorLength + r.addressLength, r.subjectLength);
    }

private:
    std::string_view Text(std::uint32_t at, std::uint32_t length) const
    {
        return std::string_view(texts.data() + at, length);
    }
};

// Seconds since 1970 of a FILETIME number.
std::int64_t FileTimeToUnix(std::uint64_t fileTime);

template <typename Gone>
void RemoveMessageFiles(MdFolderListing &listing, Gone gone)
{
    // In place: a new block for every change, each a little bigger than the last, would leave
    // the freed ones too small to take the next and the heap growing with the deliveries.
    size_t kept = 0, at = 0;
    for (const MdMessageFile &file : listing.files) {
        if (gone(listing.NameOf(file)))
            continue;
        // Names lie in the order of their files, so a name only ever moves down.
        MdMessageFile moved = file;
        if (at != file.nameAt)
            std::memmove(&listing.names[at], listing.names.data() + file.nameAt, file.nameLength);
        moved.nameAt = static_cast<std::uint32_t>(at);
        at += file.nameLength;
        listing.files[kept++] = moved;
    }
    listing.files.resize(kept);
    listing.names.resize(at);
}

template <typename Moved>
void MdEnvelopeStore::Compact(Moved moved)
{
    if (deadBytes < texts.size() / 4)
        return;
    size_t kept = 0, at = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        MdEnvelopeRecord record = records[i];
        if (!record.live)
            continue;
        std::uint32_t length =
            record.idLength + record.authorLength + record.addressLength + record.subjectLength;
        // Records were added in the order of their texts, so a text only ever moves down.
        if (length != 0 && at != record.textAt)
            std::memmove(&texts[at], texts.data() + record.textAt, length);
        record.textAt = static_cast<std::uint32_t>(at);
        at += length;
        records[kept] = record;
        moved(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(kept));
        ++kept;
    }
    records.resize(kept);
    texts.resize(at);
    deadBytes = 0;
}
