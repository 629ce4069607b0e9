#include "envelope_index.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "mailbox.h"

namespace {

constexpr char MAGIC[4] = {'M', 'D', 'I', 'X'};
constexpr std::uint32_t VERSION = 2;
constexpr std::uint32_t NO_LISTING = 0xFFFFFFFFu;
// The least a kept file takes: an empty name's length, size and write time.
constexpr size_t MIN_FILE_RECORD = 4 + 8 + 8;
constexpr size_t HEADER_WORDS = 6;
constexpr size_t HEADER_SIZE = HEADER_WORDS * 4;
constexpr std::uint32_t MAX_TEXT = 64 * 1024;
constexpr DWORD MAX_INDEX_SIZE = 256u * 1024 * 1024;

std::uint32_t Checksum(const char *data, size_t size)
{
    std::uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) {
        hash ^= static_cast<unsigned char>(data[i]);
        hash *= 16777619u;
    }
    return hash;
}

std::uint64_t PathHash(const std::string &text)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

void PutWord(std::string &out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutLong(std::string &out, std::uint64_t value)
{
    PutWord(out, static_cast<std::uint32_t>(value));
    PutWord(out, static_cast<std::uint32_t>(value >> 32));
}

void PutText(std::string &out, const std::string &text)
{
    size_t size = text.size() < MAX_TEXT ? text.size() : MAX_TEXT;
    PutWord(out, static_cast<std::uint32_t>(size));
    out.append(text, 0, size);
}

// Reads the payload; every read is checked against what is left.
struct Reader {
    const char *data;
    size_t left;
    bool ok = true;

    std::uint32_t Word()
    {
        if (left < 4) {
            ok = false;
            return 0;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
        data += 4;
        left -= 4;
        return value;
    }
    std::uint64_t Long()
    {
        std::uint64_t low = Word();
        return low | (static_cast<std::uint64_t>(Word()) << 32);
    }
    std::string Text()
    {
        std::uint32_t size = Word();
        if (!ok || size > MAX_TEXT || size > left) {
            ok = false;
            return std::string();
        }
        std::string text(data, size);
        data += size;
        left -= size;
        return text;
    }
};

bool ReadWholeFile(const std::string &path, std::string &content)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    bool ok = size != INVALID_FILE_SIZE && high == 0 && size <= MAX_INDEX_SIZE;
    if (ok) {
        content.assign(size, '\0');
        DWORD got = 0;
        ok = size == 0 || (ReadFile(file, &content[0], size, &got, nullptr) && got == size);
    }
    CloseHandle(file);
    return ok;
}

bool WriteWholeFile(const std::string &path, const std::string &content)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // Not flushed to the disk: the file is a cache whose checksum tells a torn one, which is
    // then rebuilt; waiting for the disk twice a save cost more than the rest of a save.
    bool ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written,
                        nullptr) &&
              written == content.size();
    CloseHandle(file);
    if (!ok)
        DeleteFileA(path.c_str());
    return ok;
}

} // namespace

std::string IndexPathFor(const std::string &maildir)
{
    char base[MAX_PATH] = "";
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0,
                                base)))
        return std::string();
    std::string folder = std::string(base) + "\\Kestrune";
    CreateDirectoryA(folder.c_str(), nullptr);
    folder += "\\Maildir MAPI";
    CreateDirectoryA(folder.c_str(), nullptr);
    char name[40];
    snprintf(name, sizeof name, "\\index-%016llx.dat",
             static_cast<unsigned long long>(PathHash(maildir)));
    std::string path = folder + name;
    return path.size() < MAX_PATH ? path : std::string();
}

bool LoadEnvelopeIndex(MdMailbox &box)
{
    box.envelopes.clear();
    std::string content;
    if (box.indexPath.empty() || !ReadWholeFile(box.indexPath, content) ||
        content.size() < HEADER_SIZE || memcmp(content.data(), MAGIC, 4) != 0)
        return false;
    Reader header{content.data() + 4, HEADER_SIZE - 4};
    std::uint32_t version = header.Word();
    std::uint32_t codePage = header.Word();
    std::uint32_t count = header.Word();
    std::uint32_t payloadSize = header.Word();
    std::uint32_t checksum = header.Word();
    const char *payload = content.data() + HEADER_SIZE;
    if (version != VERSION || codePage != GetACP() || payloadSize != content.size() - HEADER_SIZE ||
        checksum != Checksum(payload, payloadSize))
        return false;

    Reader reader{payload, payloadSize};
    if (reader.Text() != box.root || !reader.ok)
        return false;
    std::unordered_map<std::string, MdEnvelope> envelopes;
    envelopes.reserve(count);
    for (std::uint32_t i = 0; i < count && reader.ok; ++i) {
        std::string id = reader.Text();
        MdEnvelope envelope;
        envelope.size = reader.Long();
        envelope.writeTime = reader.Long();
        envelope.fileCount = reader.Word();
        envelope.author = reader.Text();
        envelope.authorAddress = reader.Text();
        envelope.subject = reader.Text();
        if (reader.ok)
            envelopes[id] = std::move(envelope);
    }
    MdFolderListing listings[2];
    for (int cur = 0; cur < 2 && reader.ok; ++cur) {
        MdFolderListing &listing = listings[cur];
        listing.folderTime = reader.Long();
        std::uint32_t files = reader.Word();
        if (!reader.ok || files == NO_LISTING)
            continue;
        if (files > reader.left / MIN_FILE_RECORD)
            return false;
        listing.files.reserve(files);
        for (std::uint32_t i = 0; i < files && reader.ok; ++i) {
            std::string name = reader.Text();
            std::uint64_t size = reader.Long();
            std::uint64_t writeTime = reader.Long();
            MdMessageFile file;
            // A kept name is a plain message name, as a listing gave it, or the index is bad.
            if (reader.ok && !DescribeMessageFile(name, cur == 1, size, writeTime, file))
                return false;
            listing.files.push_back(std::move(file));
        }
        listing.trusted = reader.ok;
    }
    if (!reader.ok || reader.left != 0)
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
    PutText(payload, box.root);
    std::uint32_t count = 0;
    // Only messages still in the Maildir: the index never outgrows it.
    for (const MdMessageFile &file : box.walk) {
        auto found = box.envelopes.find(file.id);
        if (file.gone || found == box.envelopes.end() || found->second.size != file.size ||
            found->second.writeTime != file.writeTime)
            continue;
        const MdEnvelope &envelope = found->second;
        PutText(payload, file.id);
        PutLong(payload, envelope.size);
        PutLong(payload, envelope.writeTime);
        PutWord(payload, envelope.fileCount);
        PutText(payload, envelope.author);
        PutText(payload, envelope.authorAddress);
        PutText(payload, envelope.subject);
        ++count;
    }
    for (const MdFolderListing *listing : {&box.newFolder, &box.curFolder}) {
        PutLong(payload, listing->folderTime);
        if (!listing->trusted) {
            PutWord(payload, NO_LISTING);
            continue;
        }
        PutWord(payload, static_cast<std::uint32_t>(listing->files.size()));
        for (const MdMessageFile &file : listing->files) {
            PutText(payload, file.fileName);
            PutLong(payload, file.size);
            PutLong(payload, file.writeTime);
        }
    }
    std::string content(MAGIC, 4);
    PutWord(content, VERSION);
    PutWord(content, GetACP());
    PutWord(content, count);
    PutWord(content, static_cast<std::uint32_t>(payload.size()));
    PutWord(content, Checksum(payload.data(), payload.size()));
    content += payload;

    char suffix[32];
    snprintf(suffix, sizeof suffix, ".%lu.%lu.tmp", GetCurrentProcessId(), GetCurrentThreadId());
    std::string temporary = box.indexPath + suffix;
    if (!WriteWholeFile(temporary, content))
        return false;
    if (!MoveFileExA(temporary.c_str(), box.indexPath.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(temporary.c_str());
        return false;
    }
    box.envelopesChanged = false;
    return true;
}
