#include "api/session.h"

#include <cstring>
#include <map>

#include "store/attachments.h"
#include "store/maildir/maildir_index.h"
#include "store/imap/imap_calls.h"
#include "store/maildir/folder_chooser.h"
#include "store/maildir/mailbox.h"
#include "res/mdmapi_ids.h"
#include "platform/profile.h"

namespace {

// Handles are numbers of our own, never pointers, so a stale or made-up handle is simply
// not found.
struct SessionTable {
    std::mutex lock;
    std::map<LHANDLE, std::shared_ptr<MdSession>> sessions;
    LHANDLE next = 0x4D440001;
};

SessionTable &Sessions()
{
    static SessionTable table;
    return table;
}

void CopyCut(char *out, size_t size, const char *text)
{
    size_t length = strlen(text);
    if (length >= size)
        length = size - 1;
    memcpy(out, text, length);
    out[length] = '\0';
}

bool IsFolder(const std::string &path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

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

LHANDLE Register(const std::shared_ptr<MdSession> &session)
{
    SessionTable &table = Sessions();
    std::lock_guard<std::mutex> guard(table.lock);
    LHANDLE id = table.next++;
    if (id == 0)
        id = table.next++;
    table.sessions[id] = session;
    return id;
}

// A session of an IMAP profile: its store instead of a Maildir.
ULONG OpenImapSession(ULONG_PTR uiParam, const char *name, const char *password, FLAGS flags,
                      LHANDLE *handle)
{
    auto session = std::make_shared<MdSession>();
    CopyCut(session->profile, sizeof session->profile, name);
    session->imap = NewImapStore();
    ULONG rc = OpenImapStore(reinterpret_cast<HWND>(uiParam), name, password, flags,
                             *session->imap);
    if (rc != SUCCESS_SUCCESS)
        return rc;
    CopyCut(session->smtpServer, sizeof session->smtpServer,
            ImapSmtpServerText(*session->imap).c_str());
    *handle = Register(session);
    return SUCCESS_SUCCESS;
}

} // namespace

MdSession::MdSession() : mailbox(new MdMailbox) {}
MdSession::~MdSession() = default;

bool IsMaildir(const char *folder)
{
    std::string root = folder;
    return IsFolder(root + "\\cur") && IsFolder(root + "\\new") && IsFolder(root + "\\tmp");
}

bool EnsureMaildir(const char *folder)
{
    std::string root = folder;
    CreateDirectoryA(root.c_str(), nullptr);
    for (const char *sub : {"\\cur", "\\new", "\\tmp"})
        CreateDirectoryA((root + sub).c_str(), nullptr);
    // Maildir++ marks a subfolder with an empty file "maildirfolder".
    size_t slash = root.find_last_of("\\/");
    if (slash != std::string::npos && slash + 1 < root.size() && root[slash + 1] == '.') {
        HANDLE marker = CreateFileA((root + "\\maildirfolder").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (marker != INVALID_HANDLE_VALUE)
            CloseHandle(marker);
    }
    return IsMaildir(folder);
}

std::shared_ptr<MdSession> FindSession(LHANDLE handle)
{
    SessionTable &table = Sessions();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.sessions.find(handle);
    return found == table.sessions.end() ? nullptr : found->second;
}

ULONG OpenSession(ULONG_PTR uiParam, const char *profileName, FLAGS flags, LHANDLE *handle,
                  const char *password)
{
    if (handle == nullptr)
        return MAPI_E_FAILURE;
    *handle = 0;
    char name[MD_PROFILE_SIZE];
    if (!ResolveProfileName(profileName, name, sizeof name))
        return MAPI_E_LOGON_FAILURE;
    if (IsImapProfile(name))
        return OpenImapSession(uiParam, name, password, flags, handle);
    MdProfile profile;
    ReadProfile(name, &profile);
    char folder[MAX_PATH];
    CopyCut(folder, sizeof folder, profile.maildir);
    if (folder[0] == '\0' || !IsMaildir(folder)) {
        if (!(flags & MAPI_LOGON_UI))
            return MAPI_E_LOGON_FAILURE;
        HWND parent = reinterpret_cast<HWND>(uiParam);
        switch (ChooseMaildirFolder(parent, name, folder, sizeof folder)) {
        case LogonChoice::Cancelled:
            return MAPI_USER_ABORT;
        case LogonChoice::Failed:
            return MAPI_E_FAILURE;
        case LogonChoice::Chosen:
            break;
        }
        // So the next logon finds it; the session works either way.
        if (!StoreProfileMaildir(name, folder))
            TellSaveFailed(parent != nullptr && IsWindow(parent) ? parent : nullptr, name);
    }

    RemoveStaleAttachmentFolders();
    auto session = std::make_shared<MdSession>();
    CopyCut(session->profile, sizeof session->profile, name);
    CopyCut(session->maildir, sizeof session->maildir, folder);
    CopyCut(session->smtpServer, sizeof session->smtpServer, profile.smtpServer);
    MdMailbox &box = *session->mailbox;
    box.root = session->maildir;
    NoteTimeZone(box);
    box.indexPath = IndexPathFor(box.root);
    // A missing or damaged index is written anew at the next save.
    if (!LoadEnvelopeIndex(box))
        box.envelopesChanged = true;

    *handle = Register(session);
    return SUCCESS_SUCCESS;
}

bool EndSession(LHANDLE handle)
{
    std::shared_ptr<MdSession> session;
    {
        SessionTable &table = Sessions();
        std::lock_guard<std::mutex> guard(table.lock);
        auto found = table.sessions.find(handle);
        if (found == table.sessions.end())
            return false;
        session = found->second;
        table.sessions.erase(found);
    }
    std::lock_guard<std::recursive_mutex> guard(session->lock);
    if (session->imap)
        CloseImapStore(*session->imap);
    if (session->mailbox->envelopesChanged && !session->mailbox->walk.empty())
        SaveEnvelopeIndex(*session->mailbox);
    for (const std::string &folder : session->attachmentFolders)
        RemoveAttachmentFolder(folder);
    session->attachmentFolders.clear();
    return true;
}
