#include "maildir_index_format.h"

#include <cstring>

#include "mdcore.h"
#include "index_record.h"

namespace {

// The least a kept file takes: an empty name's length, size and write time.
constexpr size_t MIN_FILE_RECORD = 4 + 8 + 8;
// The least an envelope takes: four empty texts' lengths, size, write time and file count.
constexpr size_t MIN_ENVELOPE_RECORD = 4 * 4 + 8 + 8 + 4;
constexpr size_t HEADER_WORDS = 6;
constexpr size_t HEADER_SIZE = HEADER_WORDS * 4;

} // namespace

bool ReadIndexContent(std::string_view content, std::uint32_t wantedCodePage,
                      const std::string &root, MdEnvelopeStore &envelopes,
                      MdFolderListing (&listings)[2])
{
    if (content.size() < HEADER_SIZE || memcmp(content.data(), INDEX_MAGIC, 4) != 0)
        return false;
    RecordReader header{content.data() + 4, HEADER_SIZE - 4, INDEX_MAX_TEXT};
    std::uint32_t version = header.Word();
    std::uint32_t codePage = header.Word();
    std::uint32_t count = header.Word();
    std::uint32_t payloadSize = header.Word();
    std::uint32_t checksum = header.Word();
    const char *payload = content.data() + HEADER_SIZE;
    if (version != INDEX_VERSION || codePage != wantedCodePage ||
        payloadSize != content.size() - HEADER_SIZE ||
        checksum != IndexChecksum(payload, payloadSize))
        return false;

    RecordReader reader{payload, payloadSize, INDEX_MAX_TEXT};
    if (reader.Text() != root || !reader.ok)
        return false;
    // Every count is checked against what the file and a message can hold: the checksum only
    // says the file is whole, not that whoever wrote it was us.
    if (count > reader.left / MIN_ENVELOPE_RECORD)
        return false;
    envelopes.Clear();
    envelopes.records.reserve(count);
    // The texts take at most what is left of the file.
    envelopes.texts.reserve(reader.left);
    MdEnvelope envelope;
    for (std::uint32_t i = 0; i < count && reader.ok; ++i) {
        std::string_view id = reader.View();
        envelope.size = reader.Long();
        envelope.writeTime = reader.Long();
        envelope.fileCount = reader.Word();
        envelope.author = reader.View();
        envelope.authorAddress = reader.View();
        envelope.subject = reader.View();
        if (envelope.fileCount > mdcore::kMaxMimeParts)
            return false;
        if (reader.ok)
            envelopes.Add(id, envelope);
    }
    envelopes.texts.shrink_to_fit();
    listings[0] = MdFolderListing();
    listings[1] = MdFolderListing();
    for (int cur = 0; cur < 2 && reader.ok; ++cur) {
        MdFolderListing &listing = listings[cur];
        listing.folderTime = reader.Long();
        std::uint32_t files = reader.Word();
        if (!reader.ok || files == INDEX_NO_LISTING)
            continue;
        if (files > reader.left / MIN_FILE_RECORD)
            return false;
        listing.files.reserve(files);
        for (std::uint32_t i = 0; i < files && reader.ok; ++i) {
            std::string_view name = reader.View();
            std::uint64_t size = reader.Long();
            std::uint64_t writeTime = reader.Long();
            // A kept name is a plain message name, as a listing gave it, or the index is bad.
            if (reader.ok && !AddMessageFile(listing, name, size, writeTime))
                return false;
        }
        listing.names.shrink_to_fit();
        listing.trusted = reader.ok;
    }
    return reader.ok && reader.left == 0;
}
