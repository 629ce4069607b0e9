// Memory handed to callers: a MapiMessage with everything it points to in one block, which
// MAPIFreeBuffer gives back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "simple_mapi.h"

struct MdAttachmentFile {
    std::string path; // the temporary file ("" when not written)
    std::string name; // the name the message gives it ("" when none)
};

struct MdRecipient {
    ULONG recipClass = MAPI_TO; // MAPI_TO or MAPI_CC
    std::string name;           // the display name, else the address
    std::string address;
};

// The texts are views into what the caller keeps alive until BuildMapiMessage returns: an
// envelope read from the cache is then copied once, straight into the block.
struct MdMessageContent {
    std::string_view subject;
    std::string_view noteText;
    std::string_view dateReceived; // "YYYY/MM/DD HH:MM"
    bool hasOriginator = false;
    std::string_view authorName;
    std::string_view authorAddress;
    bool unread = false;
    std::vector<MdRecipient> recipients;
    std::vector<MdAttachmentFile> files; // one per attachment
};

// The message as one block (null when memory ran out).
lpMapiMessage BuildMapiMessage(const MdMessageContent &content);
// False when the pointer is not a live block of ours (and nothing is freed).
bool FreeMapiBlock(void *block);
