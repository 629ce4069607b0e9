// The Maildir store behind the store interface, and how a profile's Maildir is opened: the
// folder the profile names, else (with MAPI_LOGON_UI) the one the user chooses.
#include "store/maildir/maildir_store.h"

#include <string>

#include "core/copy_cut.h"
#include "platform/module.h"
#include "platform/password.h"
#include "res/mdmapi_ids.h"
#include "smtp/smtp.h"
#include "store/attachments.h"
#include "store/maildir/folder_chooser.h"
#include "store/maildir/maildir_index.h"
#include "store/maildir/maildir_open.h"

namespace {

// The first test is needed: INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so a
// missing path would otherwise pass as a folder.
bool IsFolder(const std::string &path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The text buffer has room for the longest format plus a profile name; snprintf cuts what exceeds
// it.
void TellSaveFailed(HWND parent, const char *profile)
{
    char format[256] = "";
    char caption[64] = "";
    LoadStringA(MdInstance(), IDS_MD_SAVE_FAILED, format, sizeof format);
    LoadStringA(MdInstance(), IDS_MD_CAPTION, caption, sizeof caption);
    char text[256 + MD_PROFILE_SIZE];
    snprintf(text, sizeof text, format, profile);
    MessageBoxA(parent, text, caption, MB_OK | MB_ICONEXCLAMATION);
}

} // namespace

bool IsMaildir(const char *folder)
{
    std::string root = folder;
    return IsFolder(root + "\\cur") && IsFolder(root + "\\new") && IsFolder(root + "\\tmp");
}

// The results of the creating calls are ignored, since a folder that already exists makes them
// fail too; the check at the end decides. CreateDirectoryA makes only the last part of a path, so
// the root comes before its subfolders, and the root's own parent must exist.
bool EnsureMaildir(const char *folder)
{
    std::string root = folder;
    CreateDirectoryA(root.c_str(), nullptr);
    for (const char *sub : {"\\cur", "\\new", "\\tmp"})
        CreateDirectoryA((root + sub).c_str(), nullptr);
    // Maildir++ marks a subfolder with an empty file "maildirfolder".
    size_t slash = root.find_last_of("\\/");
    // Only a last path part starting with a dot gets the marker: in C:\Mail\.Sent the last
    // backslash is at 7 and the dot at 8, while C:\Mail gets none. The size test covers a path
    // ending in a backslash.
    if (slash != std::string::npos && slash + 1 < root.size() && root[slash + 1] == '.') {
        // CREATE_NEW leaves an existing marker as it is, and failing to make one does not change
        // the result.
        HANDLE marker = CreateFileA((root + "\\maildirfolder").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (marker != INVALID_HANDLE_VALUE)
            CloseHandle(marker);
    }
    return IsMaildir(folder);
}

// box.root is taken from the member copy, not from folder, so the mailbox and FileCopy work on the
// same path.
MaildirStore::MaildirStore(const char *profile, const char *folder, const char *smtpServer)
{
    CopyCut(profile_, sizeof profile_, profile);
    CopyCut(maildir_, sizeof maildir_, folder);
    CopyCut(smtpServer_, sizeof smtpServer_, smtpServer);
    box.root = maildir_;
}

ULONG MaildirStore::FindNext(const char *seed, FLAGS flags, char *out)
{
    return FindNextMessage(box, seed, flags, out);
}

ULONG MaildirStore::Read(const char *id, FLAGS flags, std::vector<std::string> &attachmentFolders,
                         lpMapiMessage *message)
{
    return ReadMessage(box, id, flags, attachmentFolders, message);
}

ULONG MaildirStore::Delete(const char *id) { return DeleteMessage(box, id); }

// Any kind other than Sent is filed as a draft.
bool MaildirStore::FileCopy(MdCopy copy, const std::string &message, std::int64_t seconds)
{
    return copy == MdCopy::Sent ? DeliverCopy(maildir_, ".Sent", 'S', message, seconds)
                                : DeliverCopy(maildir_, ".Drafts", 'D', message, seconds);
}

UINT MaildirStore::TextId(MdStoreText text) const
{
    return text == MdStoreText::DraftKept ? IDS_MD_DRAFT_KEPT_MAILDIR
                                          : IDS_MD_SENT_NOT_FILED_MAILDIR;
}

std::string MaildirStore::SmtpServerText() const { return smtpServer_; }

// "SmtpSecurity" (none when missing, as before there was a choice) and "SmtpUser" with the
// password kept for the profile, which goes over a plain connection only with
// "AllowPlainPassword".
bool MaildirStore::OutgoingServer(SmtpServer *server) const
{
    // A missing value keeps None, but a text that cannot be parsed fails the call, so a misspelt
    // setting never turns into an unencrypted connection.
    std::string security = ReadProfileText(profile_, "SmtpSecurity");
    SmtpSecurity chosen = SmtpSecurity::None;
    if (!security.empty() && !ParseSmtpSecurity(security.c_str(), &chosen))
        return false;
    // With None the server is not parsed here and keeps the address the caller put in it. Any
    // other choice parses the profile's server text again with that security.
    if (chosen != SmtpSecurity::None && !ParseSmtpServer(smtpServer_, server, chosen))
        return false;
    server->user = ReadProfileText(profile_, "SmtpUser");
    server->allowPlainPassword = ProfileAllowsPlainPassword(profile_);
    // Without a user name no password is looked up.
    if (!server->user.empty())
        LoadImapPassword(ProfileKeyPath(profile_).c_str(), &server->password);
    return true;
}

// The walk must not be empty, because saving reaches the envelopes through it. Loading leaves it
// empty, so a session closed before its first refresh would otherwise replace the index with one
// holding no envelopes.
void MaildirStore::Close()
{
    if (box.envelopesChanged && !box.walk.empty())
        SaveEnvelopeIndex(box);
}

// The password parameter is unnamed because a folder needs none. *store is set only on success;
// each earlier return leaves it alone.
ULONG OpenMaildirStore(HWND parent, const char *name, const char *, FLAGS flags,
                       std::unique_ptr<MdStore> *store)
{
    MdProfile profile;
    ReadProfile(name, &profile);
    char folder[MAX_PATH];
    CopyCut(folder, sizeof folder, profile.maildir);
    // A folder that was named but is no longer a Maildir is treated like one never named. Without
    // MAPI_LOGON_UI the logon then fails instead of asking.
    if (folder[0] == '\0' || !IsMaildir(folder)) {
        if (!(flags & MAPI_LOGON_UI))
            return MAPI_E_LOGON_FAILURE;
        switch (ChooseMaildirFolder(parent, name, folder, sizeof folder)) {
        case FolderChoice::Cancelled: return MAPI_USER_ABORT;
        case FolderChoice::Failed: return MAPI_E_FAILURE;
        case FolderChoice::Chosen: break;
        }
        // So the next logon finds it; the session works either way.
        if (!StoreProfileMaildir(name, folder))
            TellSaveFailed(parent != nullptr && IsWindow(parent) ? parent : nullptr, name);
    }

    RemoveStaleAttachmentFolders();
    // The order matters from here: the constructor sets box.root, the index path is made from it,
    // and loading reads from that path. The folders are not listed yet, so the walk stays empty
    // until the first refresh.
    auto opened = std::make_unique<MaildirStore>(name, folder, profile.smtpServer);
    MdMailbox &box = opened->box;
    NoteTimeZone(box.zone);
    box.indexPath = IndexPathFor(box.root);
    // A missing or damaged index is written anew at the next save.
    if (!LoadEnvelopeIndex(box))
        box.envelopesChanged = true;
    *store = std::move(opened);
    return SUCCESS_SUCCESS;
}
