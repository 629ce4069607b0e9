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
#include "imap_store.h"

#include <shlobj.h>

#include <cstdio>
#include <cstring>

namespace {

const char MAGIC[4] = {'M', 'D', 'I', 'M'};
constexpr std::uint32_t VERSION = 2;
// A walk longer than this is not one of ours.
constexpr std::uint32_t MAX_WALK = 1u << 24;
constexpr size_t HEADER_SIZE = 4 + 6 * 4;
// Texts longer than this are not ours; a file claiming them is damaged.
constexpr std::uint32_t MAX_TEXT = 1u << 20;

std::uint32_t Fnv(const char *data, size_t size)
{
    std::uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) {
        h ^= static_cast<unsigned char>(data[i]);
        h *= 16777619u;
    }
    return h;
}

void PutWord(std::string &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutText(std::string &out, const std::string &text)
{
    PutWord(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

struct Reader {
    const char *p;
    size_t left;
    bool ok = true;

    std::uint32_t Word()
    {
        if (left < 4) {
            ok = false;
            return 0;
        }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
        p += 4;
        left -= 4;
        return v;
    }
    std::string Text()
    {
        std::uint32_t size = Word();
        if (!ok || size > MAX_TEXT || size > left) {
            ok = false;
            return std::string();
        }
        std::string text(p, size);
        p += size;
        left -= size;
        return text;
    }
};

bool ReadWholeFile(const std::string &path, std::string &content)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(h, &size) && size.QuadPart < (256LL << 20);
    if (ok) {
        content.resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        ok = content.empty() ||
             (ReadFile(h, &content[0], static_cast<DWORD>(content.size()), &got, nullptr) &&
              got == content.size());
    }
    CloseHandle(h);
    return ok;
}

} // namespace

std::string ImapIndexPathFor(const std::string &accountKey)
{
    char base[MAX_PATH] = "";
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0,
                                base)))
        return std::string();
    std::string folder = std::string(base) + "\\Kestrune";
    CreateDirectoryA(folder.c_str(), nullptr);
    folder += "\\Maildir MAPI";
    CreateDirectoryA(folder.c_str(), nullptr);
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char ch : accountKey) {
        h ^= ch;
        h *= 1099511628211ull;
    }
    char name[40];
    snprintf(name, sizeof name, "\\imap-%016llx.dat", static_cast<unsigned long long>(h));
    std::string path = folder + name;
    return path.size() < MAX_PATH ? path : std::string();
}

bool LoadImapIndex(ImapStore &store)
{
    std::string content;
    if (store.indexPath.empty() || !ReadWholeFile(store.indexPath, content) ||
        content.size() < HEADER_SIZE || memcmp(content.data(), MAGIC, 4) != 0)
        return false;
    Reader header{content.data() + 4, HEADER_SIZE - 4};
    std::uint32_t version = header.Word();
    std::uint32_t codePage = header.Word();
    std::uint32_t uidValidity = header.Word();
    std::uint32_t count = header.Word();
    std::uint32_t payloadSize = header.Word();
    std::uint32_t checksum = header.Word();
    if (version != VERSION || codePage != GetACP() || uidValidity != store.uidValidity ||
        payloadSize != content.size() - HEADER_SIZE ||
        checksum != Fnv(content.data() + HEADER_SIZE, payloadSize))
        return false;
    Reader r{content.data() + HEADER_SIZE, payloadSize};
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
    PutText(payload, store.accountKey);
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
        PutText(payload, e.author);
        PutText(payload, e.authorAddress);
        PutText(payload, e.subject);
        ++count;
    }
    std::string content(MAGIC, 4);
    PutWord(content, VERSION);
    PutWord(content, GetACP());
    PutWord(content, store.uidValidity);
    PutWord(content, count);
    PutWord(content, static_cast<std::uint32_t>(payload.size()));
    PutWord(content, Fnv(payload.data(), payload.size()));
    content += payload;

    std::string temporary = store.indexPath + ".new";
    HANDLE h = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool ok = WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
              written == content.size();
    CloseHandle(h);
    if (!ok || !MoveFileExA(temporary.c_str(), store.indexPath.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileA(temporary.c_str());
        return false;
    }
    store.envelopesChanged = false;
    return true;
}
