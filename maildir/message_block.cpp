/*
 * Packs a message into one heap block: a small header, the message, originator and file records,
 * then the strings these point to. BuildMapiMessage measures everything, allocates once and fills
 * the block in, handing out the address just past the header. FreeMapiBlock steps back to that
 * header, checks its mark and releases the whole, so no record or string inside may be freed by
 * itself.
 */
#include "message_block.h"

#include <windows.h>

#include <cstring>

namespace {

constexpr DWORD BLOCK_MAGIC = 0x4B4C424D; // "MBLK"

// Sits just before the address handed out; 8 bytes keep the message aligned.
struct BlockHeader {
    DWORD magic;
    DWORD size;
};

// Lays out the strings after the records and copies them in.
class StringArea {
public:
    explicit StringArea(char *start) : next_(start) {}
    LPSTR Put(const std::string &text)
    {
        char *out = next_;
        // Copies the terminating zero too. Nothing here checks for the block's end; the sum made
        // in BuildMapiMessage has to cover each Put.
        memcpy(out, text.c_str(), text.size() + 1);
        next_ += text.size() + 1;
        return out;
    }

private:
    char *next_;
};

size_t Round8(size_t size)
{
    // Rounds up to a multiple of 8: 13 gives 20, then 16 once the low three bits are cleared; 16
    // stays 16.
    return (size + 7) & ~static_cast<size_t>(7);
}

} // namespace

lpMapiMessage BuildMapiMessage(const MdMessageContent &content)
{
    const size_t files = content.files.size();
    size_t records = Round8(sizeof(MapiMessage)) + Round8(sizeof(MapiRecipDesc)) +
                     Round8(files * sizeof(MapiFileDesc));
    // The 5 is one terminating zero for each of these texts, as the 2 below is for each file's
    // path and name. Room is counted even for texts left out later, so the block may end in unused
    // bytes. A new Put needs its size added here.
    size_t strings = content.subject.size() + content.noteText.size() +
                     content.dateReceived.size() + content.authorName.size() +
                     content.authorAddress.size() + 5;
    for (const MdAttachmentFile &file : content.files)
        strings += file.path.size() + file.name.size() + 2;
    size_t total = sizeof(BlockHeader) + records + strings;
    // Keeps the total within the header's 32-bit size field.
    if (total > 0x7FFFFFFF)
        return nullptr;
    // The zeroed memory matters: fields not assigned below, such as lpOriginator when there is no
    // originator, stay null or 0.
    auto *header = static_cast<BlockHeader *>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, total));
    if (header == nullptr)
        return nullptr;
    header->magic = BLOCK_MAGIC;
    header->size = static_cast<DWORD>(total);
    char *base = reinterpret_cast<char *>(header + 1);

    auto *message = reinterpret_cast<MapiMessage *>(base);
    auto *originator = reinterpret_cast<MapiRecipDesc *>(base + Round8(sizeof(MapiMessage)));
    auto *fileDescs = reinterpret_cast<MapiFileDesc *>(base + Round8(sizeof(MapiMessage)) +
                                                       Round8(sizeof(MapiRecipDesc)));
    StringArea area(base + records);

    message->lpszSubject = area.Put(content.subject);
    message->lpszNoteText = area.Put(content.noteText);
    message->lpszDateReceived = area.Put(content.dateReceived);
    message->flFlags = content.unread ? MAPI_UNREAD : 0;
    if (content.hasOriginator) {
        originator->ulRecipClass = MAPI_ORIG;
        originator->lpszName = area.Put(content.authorName);
        originator->lpszAddress = area.Put(content.authorAddress);
        message->lpOriginator = originator;
    }
    message->nFileCount = static_cast<ULONG>(files);
    message->lpFiles = files != 0 ? fileDescs : nullptr;
    for (size_t i = 0; i < files; ++i) {
        // All bits set tells a MAPI client that the attachment has no particular place in the
        // text.
        fileDescs[i].nPosition = static_cast<ULONG>(-1);
        fileDescs[i].lpszPathName = area.Put(content.files[i].path);
        // With a null name the client goes by the path's own file name.
        fileDescs[i].lpszFileName =
            content.files[i].name.empty() ? nullptr : area.Put(content.files[i].name);
    }
    return message;
}

bool FreeMapiBlock(void *block)
{
    if (block == nullptr)
        return false;
    // The block has to be the address BuildMapiMessage returned, since the header is read from the
    // 8 bytes before it.
    auto *header = static_cast<BlockHeader *>(block) - 1;
    if (header->magic != BLOCK_MAGIC)
        return false;
    header->magic = 0; // a second free is refused, not a crash later
    HeapFree(GetProcessHeap(), 0, header);
    return true;
}
