#include "store/message_block.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace {

// The block starts with one pointer, the link to a further block, always null; the message
// follows it. That is the layout of MAPIAllocateBuffer, so the system's MAPI32.DLL, which
// may free our messages with its own MAPIFreeBuffer instead of forwarding the call, frees
// them correctly too.
struct BlockHeader {
    void *next;
};

// The last word of every block is a tag made from the block's own address, so that a block
// of the caller's that merely starts with a null word is never taken for one of ours (and
// freed under the caller's feet). It is cleared when the block is freed.
using BlockTag = std::uintptr_t;
constexpr BlockTag TAG_SEED = static_cast<BlockTag>(0x4D444D41u); // "MDMA"

BlockTag TagFor(const BlockHeader *header)
{
    return TAG_SEED ^ reinterpret_cast<std::uintptr_t>(header) ^
           (reinterpret_cast<std::uintptr_t>(header) >> 7);
}

BlockTag *TagOf(BlockHeader *header, size_t blockSize)
{
    return reinterpret_cast<BlockTag *>(reinterpret_cast<char *>(header) + blockSize -
                                        sizeof(BlockTag));
}

// Lays out the strings after the records and copies them in.
class StringArea {
public:
    explicit StringArea(char *start) : next_(start) {}
    LPSTR Put(std::string_view text)
    {
        char *out = next_;
        if (!text.empty())
            memcpy(out, text.data(), text.size());
        out[text.size()] = '\0';
        next_ += text.size() + 1;
        return out;
    }

private:
    char *next_;
};

size_t Round(size_t size)
{
    constexpr size_t unit = sizeof(void *);
    return (size + unit - 1) & ~(unit - 1);
}

} // namespace

lpMapiMessage BuildMapiMessage(const MdMessageContent &content)
{
    const size_t files = content.files.size();
    const size_t recipients = content.recipients.size();
    size_t records = Round(sizeof(MapiMessage)) + Round(sizeof(MapiRecipDesc)) +
                     Round(files * sizeof(MapiFileDesc)) +
                     Round(recipients * sizeof(MapiRecipDesc));
    size_t strings = content.subject.size() + content.noteText.size() +
                     content.dateReceived.size() + content.authorName.size() +
                     content.authorAddress.size() + 5;
    for (const MdAttachmentFile &file : content.files)
        strings += file.path.size() + file.name.size() + 2;
    for (const MdRecipient &recipient : content.recipients)
        strings += recipient.name.size() + recipient.address.size() + 2;
    size_t total = sizeof(BlockHeader) + records + Round(strings) + sizeof(BlockTag);
    if (total > 0x7FFFFFFF)
        return nullptr;
    auto *header = static_cast<BlockHeader *>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, total));
    if (header == nullptr)
        return nullptr;
    header->next = nullptr;
    *TagOf(header, total) = TagFor(header);
    char *base = reinterpret_cast<char *>(header + 1);

    auto *message = reinterpret_cast<MapiMessage *>(base);
    auto *originator = reinterpret_cast<MapiRecipDesc *>(base + Round(sizeof(MapiMessage)));
    auto *fileDescs = reinterpret_cast<MapiFileDesc *>(base + Round(sizeof(MapiMessage)) +
                                                       Round(sizeof(MapiRecipDesc)));
    auto *recipDescs = reinterpret_cast<MapiRecipDesc *>(base + Round(sizeof(MapiMessage)) +
                                                         Round(sizeof(MapiRecipDesc)) +
                                                         Round(files * sizeof(MapiFileDesc)));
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
    message->nRecipCount = static_cast<ULONG>(recipients);
    message->lpRecips = recipients != 0 ? recipDescs : nullptr;
    for (size_t i = 0; i < recipients; ++i) {
        recipDescs[i].ulRecipClass = content.recipients[i].recipClass;
        recipDescs[i].lpszName = area.Put(content.recipients[i].name);
        recipDescs[i].lpszAddress = area.Put(content.recipients[i].address);
    }
    message->nFileCount = static_cast<ULONG>(files);
    message->lpFiles = files != 0 ? fileDescs : nullptr;
    for (size_t i = 0; i < files; ++i) {
        fileDescs[i].nPosition = static_cast<ULONG>(-1);
        fileDescs[i].lpszPathName = area.Put(content.files[i].path);
        fileDescs[i].lpszFileName =
            content.files[i].name.empty() ? nullptr : area.Put(content.files[i].name);
    }
    return message;
}

bool FreeMapiBlock(void *block)
{
    if (block == nullptr)
        return false;
    // Only a live block of the process heap with our layout: a stray or second free is
    // refused, not a damaged heap.
    auto *header = static_cast<BlockHeader *>(block) - 1;
    HANDLE heap = GetProcessHeap();
    if (!HeapValidate(heap, 0, header) || header->next != nullptr)
        return false;
    SIZE_T size = HeapSize(heap, 0, header);
    if (size == static_cast<SIZE_T>(-1) || size < sizeof(BlockHeader) + sizeof(BlockTag) ||
        *TagOf(header, size) != TagFor(header))
        return false;
    *TagOf(header, size) = 0;
    return HeapFree(heap, 0, header) != FALSE;
}
