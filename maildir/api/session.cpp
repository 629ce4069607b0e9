/*
 * Keeps the open sessions in one table that maps numeric handles to shared records. OpenSession
 * resolves the profile, opens its store and only then registers the record, so a handle is never
 * given out for a store that failed to open. EndSession takes the record out of the table first
 * and closes the store afterwards. The table's lock covers just the map, while work on a store
 * runs outside it.
 */
#include "api/session.h"

#include <map>

#include "core/copy_cut.h"
#include "store/attachments.h"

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

LHANDLE Register(const std::shared_ptr<MdSession> &session)
{
    SessionTable &table = Sessions();
    std::lock_guard<std::mutex> guard(table.lock);
    // The counter can wrap round; 0 is skipped because callers use it for "no session".
    LHANDLE id = table.next++;
    if (id == 0)
        id = table.next++;
    table.sessions[id] = session;
    return id;
}

} // namespace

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
    auto session = std::make_shared<MdSession>();
    CopyCut(session->profile, sizeof session->profile, name);
    ULONG rc = OpenStore(reinterpret_cast<HWND>(uiParam), name, password, flags, &session->store);
    if (rc != SUCCESS_SUCCESS)
        return rc;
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
        // This copy keeps the record alive past the erase. Of two threads ending the same handle,
        // one finds it and the other gets false.
        session = found->second;
        table.sessions.erase(found);
    }
    std::lock_guard<std::recursive_mutex> guard(session->lock);
    session->store->Close();
    for (const std::string &folder : session->attachmentFolders)
        RemoveAttachmentFolder(folder);
    session->attachmentFolders.clear();
    return true;
}
