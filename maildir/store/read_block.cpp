/*
 * Gathers what a read returns and has it copied into a single block for the caller. BuildReadBlock
 * sets the originator, then either sizes the file list from a count or lets FillWholeContent add
 * recipients, note text and saved attachments. BuildMapiMessage copies the result last, so the
 * texts behind the content's views must live until then.
 */
#include "store/read_block.h"

#include "platform/charset_win32.h"
#include "store/attachments.h"

namespace {

// The To and Cc recipients of a whole message, in the order its headers give them.
void AddRecipients(const std::string &message, std::vector<MdRecipient> &recipients)
{
    std::string_view headers = mdcore::HeaderBlockOf(message);
    // Every To recipient comes before the first Cc, even if the message has its Cc header first.
    for (auto [name, recipClass] : {std::pair<const char *, ULONG>{"To", MAPI_TO}, {"Cc", MAPI_CC}})
        for (mdcore::Mailbox &mailbox : mdcore::ParseAddressList(mdcore::HeaderValue(headers, name),
                                                                 mdcore::Win32Converter())) {
            MdRecipient recipient;
            recipient.recipClass = recipClass;
            // The name must be taken before the next line moves the address away, since it may
            // fall back on it.
            recipient.name = mailbox.name.empty() ? mailbox.address : mailbox.name;
            recipient.address = std::move(mailbox.address);
            recipients.push_back(std::move(recipient));
        }
}

} // namespace

ULONG FillWholeContent(std::vector<std::string> &attachmentFolders, const std::string &data,
                       const mdcore::ParsedMessage &parsed, FLAGS flags, MdMessageContent &content,
                       std::string *folder)
{
    AddRecipients(data, content.recipients);
    const bool bodyAsFile = (flags & MAPI_BODY_AS_FILE) != 0;
    const bool suppress = (flags & MAPI_SUPPRESS_ATTACH) != 0;
    // With MAPI_BODY_AS_FILE the text is the first file, not the note text.
    content.noteText = bodyAsFile ? std::string_view() : std::string_view(parsed.noteText);
    static const std::vector<mdcore::Attachment> none;
    // Suppressing attachments empties only the list; a body wanted as a file is still passed on.
    ULONG rc = SaveAttachments(suppress ? none : parsed.attachments,
                               bodyAsFile ? &parsed.noteText : nullptr, content.files, folder);
    if (rc != SUCCESS_SUCCESS)
        return rc;
    if (!folder->empty())
        attachmentFolders.push_back(*folder);
    // Suppressed attachments keep their names, with an empty path, after any body file.
    if (suppress)
        for (const mdcore::Attachment &attachment : parsed.attachments)
            content.files.push_back({std::string(), attachment.fileName});
    return SUCCESS_SUCCESS;
}

ULONG BuildReadBlock(std::vector<std::string> &attachmentFolders, MdMessageContent &content,
                     std::string_view author, std::string_view authorAddress,
                     std::uint32_t fileCount, bool envelopeOnly, const std::string &data,
                     const mdcore::ParsedMessage &parsed, FLAGS flags, lpMapiMessage *block)
{
    if (!author.empty() || !authorAddress.empty()) {
        content.hasOriginator = true;
        content.authorName = author;
        content.authorAddress = authorAddress;
    }
    std::string folder; // where this read wrote files
    if (envelopeOnly) {
        // A fileCount of 3 gives three blank entries, so the block reports nFileCount 3 with empty
        // paths and null names.
        content.files.resize(fileCount);
    } else {
        ULONG rc = FillWholeContent(attachmentFolders, data, parsed, flags, content, &folder);
        if (rc != SUCCESS_SUCCESS)
            return rc;
    }
    *block = BuildMapiMessage(content);
    if (*block == nullptr) {
        if (!folder.empty()) {
            RemoveAttachmentFolder(folder);
            // FillWholeContent pushed this folder last, so nothing else may be appended in
            // between.
            attachmentFolders.pop_back();
        }
        return MAPI_E_INSUFFICIENT_MEMORY;
    }
    return SUCCESS_SUCCESS;
}
