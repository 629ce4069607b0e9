// libFuzzer entry point over the envelope index reader: the index file lies in the user's own
// folder, so any content at all may be there. The input is the payload and its stated entry
// count; the header around it is made sound (checksum and size), so that the fuzzer reaches
// the records instead of stopping at the checksum. Built and run by test.sh when clang is there.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "index_record.h"
#include "maildir_index_format.h"
#include "mdcore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 4)
        return 0;
    std::uint32_t count = 0;
    std::memcpy(&count, data, 4);
    std::string payload(reinterpret_cast<const char *>(data) + 4, size - 4);
    std::string content(INDEX_MAGIC, 4);
    PutWord(content, INDEX_VERSION);
    PutWord(content, 1252);
    PutWord(content, count);
    PutWord(content, static_cast<std::uint32_t>(payload.size()));
    PutWord(content, IndexChecksum(payload.data(), payload.size()));
    content += payload;

    MdEnvelopeStore envelopes;
    MdFolderListing listings[2];
    if (!ReadIndexContent(content, 1252, "Z:\\fuzz\\Maildir", envelopes, listings))
        return 0;
    // What a sound index gives is within what a store can hold.
    if (envelopes.records.size() > count)
        std::abort();
    for (const MdEnvelopeRecord &kept : envelopes.records) {
        if (kept.fileCount > mdcore::kMaxMimeParts)
            std::abort();
        std::size_t end = std::size_t(kept.textAt) + kept.idLength + kept.authorLength +
                          kept.addressLength + kept.subjectLength;
        if (envelopes.Subject(kept).size() > INDEX_MAX_TEXT || end > envelopes.texts.size())
            std::abort();
    }
    for (const MdFolderListing &listing : listings)
        for (const MdMessageFile &file : listing.files) {
            std::string_view name = listing.NameOf(file);
            if (file.idLength == 0 || file.idLength > file.nameLength ||
                file.nameAt + file.nameLength > listing.names.size() ||
                name.find_first_of("\\/") != std::string_view::npos || mdcore::IsDeviceName(name))
                std::abort();
        }
    return 0;
}
