#include "store/maildir/maildir_index.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/maildir_index_format.h"
#include "core/index_record.h"
#include "store/maildir/mailbox.h"

namespace {

constexpr DWORD MAX_INDEX_SIZE = 256u * 1024 * 1024;

std::uint64_t PathHash(const std::string &text)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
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

bool ReadIndexFile(const std::string &path, std::string &content)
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

bool ReplaceIndexFile(const std::string &path, const std::string &content)
{
    char suffix[32];
    snprintf(suffix, sizeof suffix, ".%lu.%lu.tmp", GetCurrentProcessId(), GetCurrentThreadId());
    std::string temporary = path + suffix;
    if (!WriteWholeFile(temporary, content))
        return false;
    if (!MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}

std::string IndexFilePath(const char *stem, const std::string &key)
{
    char base[MAX_PATH] = "";
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0,
                                base)))
        return std::string();
    std::string folder = std::string(base) + "\\Kestrune";
    CreateDirectoryA(folder.c_str(), nullptr);
    folder += "\\Maildir MAPI";
    CreateDirectoryA(folder.c_str(), nullptr);
    char name[64];
    snprintf(name, sizeof name, "\\%.16s-%016llx.dat", stem,
             static_cast<unsigned long long>(PathHash(key)));
    std::string path = folder + name;
    return path.size() < MAX_PATH ? path : std::string();
}

std::string IndexPathFor(const std::string &maildir) { return IndexFilePath("index", maildir); }

bool LoadEnvelopeIndex(MdMailbox &box)
{
    box.envelopes.clear();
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
