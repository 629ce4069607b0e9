/*
 * Writes a mailbox's envelopes and folder listings to one index file and reads them back. Loading
 * replaces the box's state only once the whole content is accepted, and leaves the walk empty for
 * the next refresh to build. Saving finds the envelopes through the walk, so walk, walkEnvelopes
 * and the listings must match at that moment. The payload is built first, because the header in
 * front of it carries its entry count, size and checksum.
 */
#include "store/maildir/maildir_index.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/maildir_index_format.h"
#include "core/index_record.h"
#include "platform/index_file.h"
#include "store/maildir/mailbox.h"

std::string IndexPathFor(const std::string &maildir) { return IndexFilePath("index", maildir); }

bool LoadEnvelopeIndex(MdMailbox &box)
{
    // Both go together: walkEnvelopes holds indexes into the store's records, which mean nothing
    // once the store is cleared.
    box.envelopes.Clear();
    box.walkEnvelopes.clear();
    std::string content;
    if (box.indexPath.empty() || !ReadIndexFile(box.indexPath, content))
        return false;
    // Read into locals, so that content rejected halfway leaves nothing of itself in the box.
    MdEnvelopeStore envelopes;
    MdFolderListing listings[2];
    if (!ReadIndexContent(content, GetACP(), box.root, envelopes, listings))
        return false;
    box.envelopes = std::move(envelopes);
    box.newFolder = std::move(listings[0]);
    box.curFolder = std::move(listings[1]);
    // The walk points into the listings: it is built from these at the next refresh.
    box.walk.clear();
    box.nextUnread.clear();
    return true;
}

bool SaveEnvelopeIndex(MdMailbox &box)
{
    if (box.indexPath.empty())
        return false;
    std::string payload;
    PutText(payload, box.root, INDEX_MAX_TEXT);
    std::uint32_t count = 0;
    // Only messages still in the Maildir: the index never outgrows it.
    const MdEnvelopeStore &envelopes = box.envelopes;
    for (size_t position = 0; position < box.walk.size(); ++position) {
        // A position past the end of walkEnvelopes counts as having no envelope.
        std::uint32_t kept = position < box.walkEnvelopes.size() ? box.walkEnvelopes[position]
                                                                 : MdEnvelopeStore::NONE;
        if (box.walk[position].gone || kept == MdEnvelopeStore::NONE)
            continue;
        const MdEnvelopeRecord &envelope = envelopes.records[kept];
        const MdMessageFile &file = FileAt(box, position);
        // An envelope whose size or time differs from the listing describes an earlier state of
        // the file and is left out. count rises only for entries really written.
        if (envelope.size != file.size || envelope.writeTime != file.writeTime)
            continue;
        PutText(payload, envelopes.Id(envelope), INDEX_MAX_TEXT);
        PutLong(payload, envelope.size);
        PutLong(payload, envelope.writeTime);
        PutWord(payload, envelope.fileCount);
        PutText(payload, envelopes.Author(envelope), INDEX_MAX_TEXT);
        PutText(payload, envelopes.Address(envelope), INDEX_MAX_TEXT);
        PutText(payload, envelopes.Subject(envelope), INDEX_MAX_TEXT);
        ++count;
    }
    // The order is fixed: loading takes the first listing as new/ and the second as cur/.
    for (const MdFolderListing *listing : {&box.newFolder, &box.curFolder}) {
        PutLong(payload, listing->folderTime);
        if (!listing->trusted) {
            PutWord(payload, INDEX_NO_LISTING);
            continue;
        }
        PutWord(payload, static_cast<std::uint32_t>(listing->files.size()));
        for (const MdMessageFile &file : listing->files) {
            PutText(payload, listing->NameOf(file), INDEX_MAX_TEXT);
            PutLong(payload, file.size);
            PutLong(payload, file.writeTime);
        }
    }
    std::string content(INDEX_MAGIC, 4);
    PutWord(content, INDEX_VERSION);
    PutWord(content, GetACP());
    PutWord(content, count);
    PutWord(content, static_cast<std::uint32_t>(payload.size()));
    PutWord(content, IndexChecksum(payload.data(), payload.size()));
    content += payload;

    // On failure envelopesChanged stays as it was, so a later save can still try.
    if (!ReplaceIndexFile(box.indexPath, content))
        return false;
    box.envelopesChanged = false;
    return true;
}
