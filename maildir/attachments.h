// Attachments of a message read whole, written to temporary files for the caller.
#pragma once

#include <vector>

#include "core/mdcore.h"
#include "message_block.h"

// Writes each attachment into a new folder of its own under the user's temporary folder,
// under its own (made safe) name; the caller owns the files. One entry per attachment.
ULONG SaveAttachments(const std::vector<mdcore::Attachment> &attachments,
                      std::vector<MdAttachmentFile> &files);
