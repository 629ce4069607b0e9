// MAPIReadMail: the envelope from the cache or the header block, the whole message when
// asked, attachments into temporary files, and marking read the Maildir way.
#include <windows.h>

#include <cstdio>

#include "store/attachments.h"
#include "platform/charset_win32.h"
#include "store/imap/imap_calls.h"
#include "platform/long_path.h"
#include "core/mdcore.h"
#include "store/message_block.h"
#include "store/maildir/maildir_store.h"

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

// The delivery time in local time into text ("" when it cannot be shown).
void FormatReceived(const MdMailbox &box, std::int64_t unixSeconds, char (&text)[32])
{
    text[0] = '\0';
    ULONGLONG ticks = static_cast<ULONGLONG>(unixSeconds) * 10000000ULL + 116444736000000000ULL;
    FILETIME fileTime{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc, local;
    if (!FileTimeToSystemTime(&fileTime, &utc) ||
        !SystemTimeToTzSpecificLocalTime(box.hasZone ? &box.zone : nullptr, &utc, &local))
        return;
    if (local.wYear > 9999) {
        snprintf(text, sizeof text, "%u/%02u/%02u %02u:%02u", local.wYear, local.wMonth,
                 local.wDay, local.wHour, local.wMinute);
        return;
    }
    // By hand: the C library's formatting costs more than the rest of a cached read.
    char *out = text;
    auto put = [&out](unsigned value, int digits, char after) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            out[i] = static_cast<char>('0' + value % 10);
        out += digits;
        *out++ = after;
    };
    put(local.wYear, 4, '/');
    put(local.wMonth, 2, '/');
    put(local.wDay, 2, ' ');
    put(local.wHour, 2, ':');
    put(local.wMinute, 2, '\0');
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
    entry.writeTime = (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) |
                      written.dwLowDateTime;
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

// The To and Cc recipients of a whole message, in the order its headers give them.
void AddRecipients(const std::string &message, std::vector<MdRecipient> &recipients)
{
    std::string_view headers = mdcore::HeaderBlockOf(message);
    for (auto [name, recipClass] : {std::pair<const char *, ULONG>{"To", MAPI_TO}, {"Cc", MAPI_CC}})
        for (mdcore::Mailbox &mailbox :
             mdcore::ParseAddressList(mdcore::HeaderValue(headers, name), mdcore::Win32Converter())) {
            MdRecipient recipient;
            recipient.recipClass = recipClass;
            recipient.name = mailbox.name.empty() ? mailbox.address : mailbox.name;
            recipient.address = std::move(mailbox.address);
            recipients.push_back(std::move(recipient));
        }
}

// Renames the file into cur/ with S in its info. The separator is the file's own; a name
// without info gets the standard ':' where the file system takes it, else ';'.
bool MarkRead(MdMailbox &box, MdMessageFile &entry)
{
    std::string from = MessagePath(box, entry);
    mdcore::UniqueName name = mdcore::SplitUniqueName(entry.fileName);
    char separators[2] = {name.separator != 0 ? name.separator : ':', ';'};
    for (char separator : separators) {
        std::string newName = mdcore::WithFlag(entry.fileName, 'S', separator);
        std::string to = FolderPath(box, true) + "\\" + newName;
        if (MovePath(from, to)) {
            entry.fileName = newName;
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

} // namespace

ULONG OpenMessageFile(MdMailbox &box, const std::string &id, long *position, void **handle)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string path = MessagePath(box, box.walk[*position]);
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
        if (*position == MD_NOT_FOUND || box.walk[*position].gone)
            break;
    }
    return MAPI_E_INVALID_MESSAGE;
}

ULONG FillWholeContent(MdSession &session, const std::string &data,
                       const mdcore::ParsedMessage &parsed, FLAGS flags, MdMessageContent &content,
                       std::string *folder)
{
    AddRecipients(data, content.recipients);
    const bool bodyAsFile = (flags & MAPI_BODY_AS_FILE) != 0;
    const bool suppress = (flags & MAPI_SUPPRESS_ATTACH) != 0;
    // With MAPI_BODY_AS_FILE the text is the first file, not the note text.
    content.noteText = bodyAsFile ? std::string_view() : std::string_view(parsed.noteText);
    static const std::vector<mdcore::Attachment> none;
    ULONG rc = SaveAttachments(suppress ? none : parsed.attachments,
                               bodyAsFile ? &parsed.noteText : nullptr, content.files, folder);
    if (rc != SUCCESS_SUCCESS)
        return rc;
    if (!folder->empty())
        session.attachmentFolders.push_back(*folder);
    if (suppress)
        for (const mdcore::Attachment &attachment : parsed.attachments)
            content.files.push_back({std::string(), attachment.fileName});
    return SUCCESS_SUCCESS;
}

ULONG BuildReadBlock(MdSession &session, MdMessageContent &content, const std::string &author,
                     const std::string &authorAddress, std::uint32_t fileCount, bool envelopeOnly,
                     const std::string &data, const mdcore::ParsedMessage &parsed, FLAGS flags,
                     lpMapiMessage *block)
{
    if (!author.empty() || !authorAddress.empty()) {
        content.hasOriginator = true;
        content.authorName = author;
        content.authorAddress = authorAddress;
    }
    std::string folder; // where this read wrote files
    if (envelopeOnly) {
        content.files.resize(fileCount);
    } else {
        ULONG rc = FillWholeContent(session, data, parsed, flags, content, &folder);
        if (rc != SUCCESS_SUCCESS)
            return rc;
    }
    *block = BuildMapiMessage(content);
    if (*block == nullptr) {
        if (!folder.empty()) {
            RemoveAttachmentFolder(folder);
            session.attachmentFolders.pop_back();
        }
        return MAPI_E_INSUFFICIENT_MEMORY;
    }
    return SUCCESS_SUCCESS;
}

ULONG ReadMessage(MdSession &session, const char *id, FLAGS flags, lpMapiMessage *message)
{
    if (session.imap)
        return ImapReadMessage(session, *session.imap, id, flags, message);
    MdMailbox &box = *session.mailbox;
    long position = LocateMessage(box, id);
    if (position == MD_NOT_FOUND)
        return MAPI_E_INVALID_MESSAGE;
    const bool envelopeOnly = (flags & MAPI_ENVELOPE_ONLY) != 0;

    // The kept envelope is used in place: a check reads thousands of them, and each copy of
    // its texts costs a heap allocation.
    const MdEnvelope *envelope = nullptr;
    if (envelopeOnly) {
        const MdMessageFile &entry = box.walk[position];
        auto cached = box.envelopes.find(entry.id);
        if (cached != box.envelopes.end() && cached->second.size == entry.size &&
            cached->second.writeTime == entry.writeTime)
            envelope = &cached->second;
    }
    mdcore::ParsedMessage parsed;
    std::string data; // the whole message, when read whole
    if (envelope == nullptr) {
        const std::string key = box.walk[position].id; // the walk may be rebuilt below
        void *raw = nullptr;
        ULONG rc = OpenMessageFile(box, key, &position, &raw);
        if (rc != SUCCESS_SUCCESS)
            return rc;
        FileHandle file(raw);
        MdMessageFile &entry = box.walk[position];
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
        // Elements of an unordered_map stay where they are when others are added.
        MdEnvelope &stored = box.envelopes[key];
        stored = std::move(fresh);
        envelope = &stored;
        box.envelopesChanged = true;
    }

    MdMessageFile &entry = box.walk[position];
    MdMessageContent content;
    // Made once per message and zone: converting to local time is a good part of a read.
    if (entry.receivedZone != box.zoneNumber) {
        char received[32];
        FormatReceived(box, entry.deliveryTime, received);
        lstrcpynA(entry.received, received, sizeof entry.received);
        entry.receivedZone = box.zoneNumber;
    }
    content.subject = envelope->subject;
    content.dateReceived = entry.received;
    content.unread = entry.unread;
    lpMapiMessage block = nullptr;
    ULONG rc = BuildReadBlock(session, content, envelope->author, envelope->authorAddress,
                              envelope->fileCount, envelopeOnly, data, parsed, flags, &block);
    if (rc != SUCCESS_SUCCESS)
        return rc;
    // Marked read only once it has been read; a failed rename leaves it unread, nothing lost.
    if (!(flags & MAPI_PEEK) && box.walk[position].unread)
        MarkRead(box, box.walk[position]);
    *message = block;
    return SUCCESS_SUCCESS;
}
