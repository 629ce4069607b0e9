/*
 * Saves a mailbox's envelopes and folder listings to one cache file per Maildir and loads them
 * back. Saving builds the payload first, puts a header with its size and checksum before it,
 * writes a temporary file and renames that over the index. Loading parses into local objects and
 * hands them to the mailbox only when the whole content was accepted. An empty index path turns
 * both off, and either failing just returns false.
 */
#include "envelope_index.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "index_format.h"
#include "mailbox.h"

namespace {

constexpr DWORD MAX_INDEX_SIZE = 256u * 1024 * 1024;

// The hash becomes part of the index's file name, so changing it would orphan the indexes already
// written. It runs over the path's bytes as given: the same folder spelled in another case gets
// another index.
std::uint64_t PathHash(const std::string &text)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

// Lowest byte first whatever the machine: 0x01020304 is stored as 04 03 02 01.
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

// Longer text is cut without notice, and the length written is that of the cut text, so the fields
// after it still line up.
void PutText(std::string &out, const std::string &text)
{
    size_t size = text.size() < INDEX_MAX_TEXT ? text.size() : INDEX_MAX_TEXT;
    PutWord(out, static_cast<std::uint32_t>(size));
    out.append(text, 0, size);
}

bool ReadWholeFile(const std::string &path, std::string &content)
{
    // Without write sharing the open fails while someone is writing the file, and no writer can
    // open it during the read.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    // A nonzero high half means 4 GB or more, which the low half alone would hide.
    bool ok = size != INVALID_FILE_SIZE && high == 0 && size <= MAX_INDEX_SIZE;
    if (ok) {
        content.assign(size, '\0');
        DWORD got = 0;
        // A short read counts as failure; an empty file succeeds with empty content.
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
    // Deleted only after the handle is closed, since it was opened without sharing and would block
    // the deletion.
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
    // The result is ignored because the call also fails when the folder exists; a folder that is
    // really missing shows when the index is written.
    CreateDirectoryA(folder.c_str(), nullptr);
    folder += "\\Maildir MAPI";
    CreateDirectoryA(folder.c_str(), nullptr);
    char name[40];
    snprintf(name, sizeof name, "\\index-%016llx.dat",
             static_cast<unsigned long long>(PathHash(maildir)));
    std::string path = folder + name;
    // MAX_PATH counts the terminating null, so a path must be shorter than it.
    return path.size() < MAX_PATH ? path : std::string();
}

bool LoadEnvelopeIndex(MdMailbox &box)
{
    // Cleared before anything can fail: after a false return the envelopes are empty, while the
    // listings are as they were.
    box.envelopes.clear();
    std::string content;
    if (box.indexPath.empty() || !ReadWholeFile(box.indexPath, content))
        return false;
    std::unordered_map<std::string, MdEnvelope> envelopes;
    MdFolderListing listings[2];
    if (!ReadIndexContent(content, GetACP(), box.root, envelopes, listings))
        return false;
    box.envelopes = std::move(envelopes);
    // The order, new and then cur, must match the one SaveEnvelopeIndex writes.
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
        // An envelope whose size or write time differs from the file's was parsed from other
        // content, so it is left out.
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
            // The marker stands where the file count would be, which tells an untrusted listing
            // from a trusted one with no files.
            PutWord(payload, INDEX_NO_LISTING);
            continue;
        }
        PutWord(payload, static_cast<std::uint32_t>(listing->files.size()));
        for (const MdMessageFile &file : listing->files) {
            PutText(payload, file.fileName);
            PutLong(payload, file.size);
            PutLong(payload, file.writeTime);
        }
    }
    std::string content(INDEX_MAGIC, 4);
    PutWord(content, INDEX_VERSION);
    // Authors and subjects are ANSI bytes, readable only under the code page they were decoded to.
    PutWord(content, GetACP());
    PutWord(content, count);
    PutWord(content, static_cast<std::uint32_t>(payload.size()));
    // The checksum covers the payload alone, not the header fields before it.
    PutWord(content, IndexChecksum(payload.data(), payload.size()));
    content += payload;

    char suffix[32];
    // Process and thread ids keep two savers from writing the same temporary file. Two ten-digit
    // ids make 26 characters, which fit the buffer.
    snprintf(suffix, sizeof suffix, ".%lu.%lu.tmp", GetCurrentProcessId(), GetCurrentThreadId());
    std::string temporary = box.indexPath + suffix;
    if (!WriteWholeFile(temporary, content))
        return false;
    // Renaming a finished file means a failed write leaves the previous index in place.
    if (!MoveFileExA(temporary.c_str(), box.indexPath.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(temporary.c_str());
        return false;
    }
    // Cleared only once the new index is in place, so a failed save leaves the changes marked as
    // unsaved.
    box.envelopesChanged = false;
    return true;
}
