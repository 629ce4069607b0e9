// Memory handed to callers: a MapiMessage with everything it points to in one block, which
// MAPIFreeBuffer gives back.
#pragma once

#include <string>
#include <vector>

#include "mail/simple_mapi.h"

struct MdAttachmentFile {
    std::string path; // the temporary file ("" when not written)
    std::string name; // the name the message gives it ("" when none)
};

struct MdMessageContent {
    std::string subject;
    std::string noteText;
    std::string dateReceived; // "YYYY/MM/DD HH:MM"
    bool hasOriginator = false;
    std::string authorName;
    std::string authorAddress;
    bool unread = false;
    std::vector<MdAttachmentFile> files; // one per attachment
};

// The message as one block (null when memory ran out).
lpMapiMessage BuildMapiMessage(const MdMessageContent &content);
// False when the pointer is not a live block of ours (and nothing is freed).
bool FreeMapiBlock(void *block);
