// The envelope index of an IMAP account: what the session fetched, kept between sessions in
// the user's local application data ("Kestrune\Maildir MAPI\imap-<hash of the account>.dat"),
// valid for one UIDVALIDITY of the folder only. A missing, damaged or foreign file is ignored
// and written anew.
//
// It also keeps the walk (every UID and whether it was unread) with the folder's HIGHESTMODSEQ
// and UIDNEXT when it was taken, so a later session whose SELECT says the same needs no search.
//
// Format (little-endian): "MDIM", version, ANSI code page, UIDVALIDITY, entry count, payload
// size, FNV-1a checksum of the payload (seven 32-bit words); payload: the account key, the
// HIGHESTMODSEQ (64 bits; 0: no walk kept), UIDNEXT, the walk's length and per message its
// UID and 1 when unread, else 0 (32 bits each); then per entry the UID (32 bits), attachment
// count (32 bits), INTERNALDATE (64 bits), author, author address and subject, each text a
// 32-bit length and its bytes.
#include "store/imap/imap_store.h"

#include <cstring>

#include "core/index_record.h"
#include "platform/index_file.h"

namespace {

const char MAGIC[4] = {'M', 'D', 'I', 'M'};
constexpr std::uint32_t VERSION = 2;
// A walk longer than this is not one of ours.
constexpr std::uint32_t MAX_WALK = 1u << 24;
constexpr size_t HEADER_SIZE = 4 + 6 * 4;
// Texts longer than this are not ours; a file claiming them is damaged.
constexpr std::uint32_t MAX_TEXT = 1u << 20;

} // namespace

std::string ImapIndexPathFor(const std::string &accountKey)
{
    return IndexFilePath("imap", accountKey);
}

bool LoadImapIndex(ImapStore &store)
{
    std::string content;
    if (store.indexPath.empty() || !ReadIndexFile(store.indexPath, content) ||
        content.size() < HEADER_SIZE || memcmp(content.data(), MAGIC, 4) != 0)
        return false;
    RecordReader header{content.data() + 4, HEADER_SIZE - 4, MAX_TEXT};
    std::uint32_t version = header.Word();
    std::uint32_t codePage = header.Word();
    std::uint32_t uidValidity = header.Word();
    std::uint32_t count = header.Word();
    std::uint32_t payloadSize = header.Word();
    std::uint32_t checksum = header.Word();
    if (version != VERSION || codePage != GetACP() || uidValidity != store.uidValidity ||
        payloadSize != content.size() - HEADER_SIZE ||
        checksum != IndexChecksum(content.data() + HEADER_SIZE, payloadSize))
        return false;
    RecordReader r{content.data() + HEADER_SIZE, payloadSize, MAX_TEXT};
    if (r.Text() != store.accountKey || !r.ok)
        return false;
    std::uint64_t modLow = r.Word();
    std::uint64_t modHigh = r.Word();
    std::uint32_t uidNext = r.Word();
    std::uint32_t walkLength = r.Word();
    if (!r.ok || walkLength > MAX_WALK || walkLength > r.left / 8)
        return false;
    std::vector<ImapWalkEntry> walk(walkLength);
    for (ImapWalkEntry &entry : walk) {
        entry.uid = r.Word();
        entry.unread = r.Word() != 0;
    }
    std::unordered_map<std::uint32_t, ImapKeptEnvelope> envelopes;
    for (std::uint32_t i = 0; i < count && r.ok; ++i) {
        std::uint32_t uid = r.Word();
        ImapKeptEnvelope e;
        e.fileCount = r.Word();
        std::uint64_t low = r.Word();
        std::uint64_t high = r.Word();
        e.received = static_cast<std::int64_t>(low | (high << 32));
        e.author = r.Text();
        e.authorAddress = r.Text();
        e.subject = r.Text();
        if (r.ok)
            envelopes[uid] = std::move(e);
    }
    if (!r.ok || r.left != 0)
        return false;
    store.envelopes.swap(envelopes);
    store.keptWalk.swap(walk);
    store.keptModSeq = modLow | (modHigh << 32);
    store.keptUidNext = uidNext;
    return true;
}

bool SaveImapIndex(ImapStore &store)
{
    if (store.indexPath.empty() || store.uidValidity == 0)
        return false;
    std::string payload;
    PutText(payload, store.accountKey, MAX_TEXT);
    std::vector<const ImapWalkEntry *> walk;
    for (const ImapWalkEntry &entry : store.walk)
        if (!entry.gone)
            walk.push_back(&entry);
    // A walk this session changed itself (read, deleted) is no longer what the HIGHESTMODSEQ
    // it was taken at says; the server's will have moved on, and the next session asks.
    std::uint64_t modSeq = store.synced ? store.walkModSeq : 0;
    PutWord(payload, static_cast<std::uint32_t>(modSeq));
    PutWord(payload, static_cast<std::uint32_t>(modSeq >> 32));
    PutWord(payload, store.walkUidNext);
    PutWord(payload, static_cast<std::uint32_t>(walk.size()));
    for (const ImapWalkEntry *entry : walk) {
        PutWord(payload, entry->uid);
        PutWord(payload, entry->unread ? 1 : 0);
    }
    std::uint32_t count = 0;
    for (const auto &item : store.envelopes) {
        // Only what the folder still holds is worth keeping.
        if (store.positions.count(item.first) == 0)
            continue;
        const ImapKeptEnvelope &e = item.second;
        PutWord(payload, item.first);
        PutWord(payload, e.fileCount);
        std::uint64_t received = static_cast<std::uint64_t>(e.received);
        PutWord(payload, static_cast<std::uint32_t>(received));
        PutWord(payload, static_cast<std::uint32_t>(received >> 32));
        PutText(payload, e.author, MAX_TEXT);
        PutText(payload, e.authorAddress, MAX_TEXT);
        PutText(payload, e.subject, MAX_TEXT);
        ++count;
    }
    std::string content(MAGIC, 4);
    PutWord(content, VERSION);
    PutWord(content, GetACP());
    PutWord(content, store.uidValidity);
    PutWord(content, count);
    PutWord(content, static_cast<std::uint32_t>(payload.size()));
    PutWord(content, IndexChecksum(payload.data(), payload.size()));
    content += payload;

    if (!ReplaceIndexFile(store.indexPath, content))
        return false;
    store.envelopesChanged = false;
    return true;
}
