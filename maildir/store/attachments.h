// Attachments of a message read whole, written to temporary files for the caller. Each read
// writes into a folder of its own, "<temp>\MDMAPI-<process id>-<n>"; the session that made it
// removes it at logoff, and a logon removes those of processes that no longer run.
#pragma once

#include <string>
#include <vector>

#include "core/mdcore.h"
#include "store/message_block.h"

// Writes the message text first when body is not null (MAPI_BODY_AS_FILE), then each
// attachment under its own (made safe, numbered when taken) name; one entry per file. On
// failure nothing written stays. *folder is the folder made ("" when none was needed).
ULONG SaveAttachments(const std::vector<mdcore::Attachment> &attachments, const std::string *body,
                      std::vector<MdAttachmentFile> &files, std::string *folder);
// Removes a folder SaveAttachments made, with the files in it.
void RemoveAttachmentFolder(const std::string &folder);
// Removes the attachment folders of processes that have ended.
void RemoveStaleAttachmentFolders();
