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
    box.envelopes.clear();
    box.walkEnvelopes.clear();
    std::string content;
    if (box.indexPath.empty() || !ReadIndexFile(box.indexPath, content))
        return false;
    std::unordered_map<std::string, MdEnvelope> envelopes;
    MdFolderListing listings[2];
    if (!ReadIndexContent(content, GetACP(), box.root, envelopes, listings))
        return false;
    box.envelopes = std::move(envelopes);
    box.newFolder = std::move(listings[0]);
    box.curFolder = std::move(listings[1]);
    box.nextUnread.clear(); // the walk is built from these at the next refresh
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
    for (const MdMessageFile &file : box.walk) {
        auto found = box.envelopes.find(file.id);
        if (file.gone || found == box.envelopes.end() || found->second.size != file.size ||
            found->second.writeTime != file.writeTime)
            continue;
        const MdEnvelope &envelope = found->second;
        PutText(payload, file.id, INDEX_MAX_TEXT);
        PutLong(payload, envelope.size);
        PutLong(payload, envelope.writeTime);
        PutWord(payload, envelope.fileCount);
        PutText(payload, envelope.author, INDEX_MAX_TEXT);
        PutText(payload, envelope.authorAddress, INDEX_MAX_TEXT);
        PutText(payload, envelope.subject, INDEX_MAX_TEXT);
        ++count;
    }
    for (const MdFolderListing *listing : {&box.newFolder, &box.curFolder}) {
        PutLong(payload, listing->folderTime);
        if (!listing->trusted) {
            PutWord(payload, INDEX_NO_LISTING);
            continue;
        }
        PutWord(payload, static_cast<std::uint32_t>(listing->files.size()));
        for (const MdMessageFile &file : listing->files) {
            PutText(payload, file.fileName, INDEX_MAX_TEXT);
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

    if (!ReplaceIndexFile(box.indexPath, content))
        return false;
    box.envelopesChanged = false;
    return true;
}
