// MAPIReadMail: the envelope from the cache or the header block, the whole message when
// asked, attachments into temporary files, and marking read the Maildir way.
#include <windows.h>

#include <cstdio>

#include "core/mdcore.h"
#include "platform/charset_win32.h"
#include "platform/local_time.h"
#include "platform/long_path.h"
#include "store/maildir/maildir_store.h"
#include "store/read_block.h"

namespace {

// A message larger than this is not read whole (the notifier never asks; a safe bound).
constexpr DWORD MAX_MESSAGE_SIZE = 256u * 1024 * 1024;
// Counting the attachments of a multipart envelope reads at most this much, this much a call.
constexpr DWORD MAX_ENVELOPE_SCAN = 16u * 1024 * 1024;
constexpr DWORD ENVELOPE_PIECE = 1024u * 1024;

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// Appends up to limit bytes, read on from where the file is, of a file of the given size. A
// short read is the file's end: asking again only to hear so would cost another call.
bool ReadMore(HANDLE file, std::uint64_t size, std::uint64_t limit, std::string &data)
{
    std::uint64_t have = data.size();
    std::uint64_t end = size < limit ? size : limit;
    if (have >= end)
        return true;
    DWORD wanted = static_cast<DWORD>(end - have);
    data.resize(static_cast<size_t>(end));
    DWORD got = 0;
    bool ok = ReadFile(file, &data[static_cast<size_t>(have)], wanted, &got, nullptr) != 0;
    data.resize(static_cast<size_t>(have) + (ok ? got : 0));
    return ok;
}

// Reads up to limit bytes from the start of a file just opened, of the given size.
bool ReadPrefix(HANDLE file, std::uint64_t size, DWORD limit, std::string &data)
{
    data.clear();
    std::uint64_t end = size < limit ? size : limit;
    while (data.size() < end) {
        size_t before = data.size();
        if (!ReadMore(file, size, limit, data))
            return false;
        if (data.size() == before)
            break;
    }
    return true;
}

// What the file really is now (the listing may be older). GetFileInformationByHandle would
// tell the same, but under Wine it also asks the volume for its serial number, which costs
// several times the whole read.
bool NoteFileState(HANDLE file, MdMessageFile &entry)
{
    LARGE_INTEGER size;
    FILETIME written;
    if (!GetFileSizeEx(file, &size) || !GetFileTime(file, nullptr, nullptr, &written))
        return false;
    entry.size = static_cast<std::uint64_t>(size.QuadPart);
    entry.writeTime =
        (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    return true;
}

// The envelope from the header block; for a multipart message the rest is read on, piece by
// piece, only as far as counting its attachments needs: each byte is read and looked at once,
// and reading stops where the outermost multipart closes.
ULONG ParseEnvelopeOf(HANDLE file, std::uint64_t size, MdEnvelope &envelope)
{
    std::string data;
    if (!ReadMore(file, size, mdcore::kMaxHeaderBlock, data))
        return MAPI_E_FAILURE;
    mdcore::Envelope parsed =
        mdcore::ParseEnvelope(mdcore::HeaderBlockOf(data), mdcore::Win32Converter());
    envelope.author = parsed.author;
    envelope.authorAddress = parsed.authorAddress;
    envelope.subject = parsed.subject;
    envelope.fileCount = parsed.singlePartIsAttachment ? 1 : 0;
    if (parsed.multipart) {
        mdcore::AttachmentCounter counter;
        counter.Feed(data);
        std::uint64_t read = data.size();
        while (!counter.Done() && read < size && read < MAX_ENVELOPE_SCAN) {
            data.clear();
            std::uint64_t left = (size < MAX_ENVELOPE_SCAN ? size : MAX_ENVELOPE_SCAN) - read;
            if (!ReadMore(file, left, ENVELOPE_PIECE, data))
                return MAPI_E_FAILURE;
            if (data.empty())
                break;
            read += data.size();
            counter.Feed(data);
        }
        envelope.fileCount = counter.Finish();
    }
    return SUCCESS_SUCCESS;
}

// Renames the file into cur/ with S in its info. The separator is the file's own; a name
// without info gets the standard ':' where the file system takes it, else ';'.
bool MarkRead(MdMailbox &box, size_t position)
{
    std::string from = MessagePath(box, position);
    const std::string fileName(FileNameAt(box, position));
    mdcore::UniqueName name = mdcore::SplitUniqueName(fileName);
    char separators[2] = {name.separator != 0 ? name.separator : ':', ';'};
    for (char separator : separators) {
        std::string newName = mdcore::WithFlag(fileName, 'S', separator);
        std::string to = FolderPath(box, true) + "\\" + newName;
        if (MovePath(from, to)) {
            MdWalkEntry &entry = box.walk[position];
            box.renamed[static_cast<std::uint32_t>(position)] = std::move(newName);
            entry.inCur = true;
            entry.unread = false;
            return true;
        }
        DWORD error = GetLastError();
        if (name.separator != 0 || error == ERROR_FILE_NOT_FOUND || error == ERROR_ALREADY_EXISTS ||
            error == ERROR_FILE_EXISTS || error == ERROR_SHARING_VIOLATION)
            return false;
    }
    return false;
}

// The kept envelope of a walk position, when one is kept for the file as it is listed.
const MdEnvelopeRecord *KeptEnvelope(const MdMailbox &box, size_t position)
{
    std::uint32_t kept = box.walkEnvelopes[position];
    if (kept == MdEnvelopeStore::NONE)
        return nullptr;
    const MdEnvelopeRecord &record = box.envelopes.records[kept];
    const MdMessageFile &file = FileAt(box, position);
    return record.size == file.size && record.writeTime == file.writeTime ? &record : nullptr;
}

} // namespace

ULONG OpenMessageFile(MdMailbox &box, const std::string &id, long *position, void **handle)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string path = MessagePath(box, static_cast<size_t>(*position));
        HANDLE file = OpenExistingFile(path, GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       FILE_FLAG_SEQUENTIAL_SCAN);
        if (file != INVALID_HANDLE_VALUE) {
            *handle = file;
            return SUCCESS_SUCCESS;
        }
        DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
            return MAPI_E_MESSAGE_IN_USE;
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            return MAPI_E_FAILURE;
        if (attempt == 1 || !RefreshMailbox(box))
            break;
        *position = FindMessage(box, id.c_str());
        if (*position == MD_NOT_FOUND || box.walk[static_cast<size_t>(*position)].gone)
            break;
    }
    return MAPI_E_INVALID_MESSAGE;
}

ULONG ReadMessage(MdMailbox &box, const char *id, FLAGS flags,
                  std::vector<std::string> &attachmentFolders, lpMapiMessage *message)
{
    long position = LocateMessage(box, id);
    if (position == MD_NOT_FOUND)
        return MAPI_E_INVALID_MESSAGE;
    const bool envelopeOnly = (flags & MAPI_ENVELOPE_ONLY) != 0;

    // The kept envelope is used in place: a check reads thousands of them, and each copy of
    // its texts costs a heap allocation.
    const MdEnvelopeRecord *envelope =
        envelopeOnly ? KeptEnvelope(box, static_cast<size_t>(position)) : nullptr;
    mdcore::ParsedMessage parsed;
    std::string data; // the whole message, when read whole
    if (envelope == nullptr) {
        // The walk may be rebuilt below.
        const std::string key(IdAt(box, static_cast<size_t>(position)));
        void *raw = nullptr;
        ULONG rc = OpenMessageFile(box, key, &position, &raw);
        if (rc != SUCCESS_SUCCESS)
            return rc;
        FileHandle file(raw);
        const auto at = static_cast<size_t>(position);
        MdMessageFile &entry = FileAt(box, at);
        // An envelope is keyed by the size and time its listing gave: asking the file costs two
        // more calls to the server for each message of a cold check. A file that changed since
        // shows another size or time at the next listing and is read again then. The whole
        // message is read by what the file is now.
        if (!envelopeOnly && !NoteFileState(file.get(), entry))
            return MAPI_E_FAILURE;
        MdEnvelope fresh;
        if (envelopeOnly) {
            rc = ParseEnvelopeOf(file.get(), entry.size, fresh);
            if (rc != SUCCESS_SUCCESS)
                return rc;
        } else {
            if (entry.size > MAX_MESSAGE_SIZE)
                return MAPI_E_INSUFFICIENT_MEMORY;
            if (!ReadPrefix(file.get(), entry.size, MAX_MESSAGE_SIZE, data))
                return MAPI_E_FAILURE;
            parsed = mdcore::ParseMessage(data, mdcore::Win32Converter(),
                                          (flags & MAPI_SUPPRESS_ATTACH) == 0);
            fresh.author = parsed.envelope.author;
            fresh.authorAddress = parsed.envelope.authorAddress;
            fresh.subject = parsed.envelope.subject;
            fresh.fileCount = static_cast<std::uint32_t>(parsed.attachments.size());
        }
        fresh.size = entry.size;
        fresh.writeTime = entry.writeTime;
        std::uint32_t &linked = box.walkEnvelopes[at];
        if (linked != MdEnvelopeStore::NONE)
            box.envelopes.Drop(linked);
        linked = box.envelopes.Add(key, fresh);
        envelope = &box.envelopes.records[linked];
        box.envelopesChanged = true;
    }

    MdWalkEntry &entry = box.walk[static_cast<size_t>(position)];
    MdMessageContent content;
    // Made once per message and zone: converting to local time is a good part of a read.
    if (box.receivedZone != box.zone.number) {
        for (MdWalkEntry &other : box.walk)
            other.received[0] = '\0';
        box.receivedZone = box.zone.number;
    }
    if (entry.received[0] == '\0') {
        char received[32];
        FormatLocalTime(box.zone, FileAt(box, static_cast<size_t>(position)).deliveryTime,
                        received);
        lstrcpynA(entry.received, received, sizeof entry.received);
    }
    const MdEnvelopeStore &envelopes = box.envelopes;
    content.subject = envelopes.Subject(*envelope);
    content.dateReceived = entry.received;
    content.unread = entry.unread;
    lpMapiMessage block = nullptr;
    ULONG rc = BuildReadBlock(attachmentFolders, content, envelopes.Author(*envelope),
                              envelopes.Address(*envelope), envelope->fileCount, envelopeOnly, data,
                              parsed, flags, &block);
    if (rc != SUCCESS_SUCCESS)
        return rc;
    // Marked read only once it has been read; a failed rename leaves it unread, nothing lost.
    if (!(flags & MAPI_PEEK) && entry.unread)
        MarkRead(box, static_cast<size_t>(position));
    *message = block;
    return SUCCESS_SUCCESS;
}
