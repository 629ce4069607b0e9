// The block a read hands out, built alike by both stores.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/mdcore.h"
#include "store/message_block.h"

// The content of a message read whole (data, parsed as ParseMessage did with flags): its
// recipients, the note text (with MAPI_BODY_AS_FILE the first file instead), and the
// attachments written for the caller into *folder ("" when none), which is added to
// attachmentFolders. A MAPI result code.
ULONG FillWholeContent(std::vector<std::string> &attachmentFolders, const std::string &data,
                       const mdcore::ParsedMessage &parsed, FLAGS flags, MdMessageContent &content,
                       std::string *folder);
// The block a read hands out: the originator from the envelope's texts, the attachments (or,
// envelope only, their count), the block built; when it cannot be, what the read wrote is
// removed again. A MAPI result code.
ULONG BuildReadBlock(std::vector<std::string> &attachmentFolders, MdMessageContent &content,
                     std::string_view author, std::string_view authorAddress,
                     std::uint32_t fileCount, bool envelopeOnly, const std::string &data,
                     const mdcore::ParsedMessage &parsed, FLAGS flags, lpMapiMessage *block);
