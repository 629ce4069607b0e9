// Sessions of Maildir MAPI: what one MAPILogon opened (the profile and its store). Every
// export that takes a session handle starts with FindSession.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "simple_mapi.h"
#include "store/store.h"

struct MdSession {
    char profile[MD_PROFILE_SIZE] = "";         // the resolved profile name (never empty)
    std::unique_ptr<MdStore> store;             // the profile's store, whichever kind it is
    std::vector<std::string> attachmentFolders; // written by its reads; removed at logoff
    std::recursive_mutex lock;                  // held by every call that uses the store
    bool ended = false;                         // logged off: the store is closed (under lock)
};

// The live session for a handle from MAPILogon, or null (answer MAPI_E_INVALID_SESSION).
// The pointer keeps the record alive even if another thread logs the session off meanwhile:
// a call checks `ended` once it holds the lock.
std::shared_ptr<MdSession> FindSession(LHANDLE handle);

// Opens a session as MAPILogon does (profile null or "" = the default profile; with
// MAPI_LOGON_UI the folder dialog may appear, owned by uiParam). Returns a MAPI result code.
// For exports that accept no session (handle 0): open one, use it, then EndSession. The
// password is for a store that logs in to a server (null: the one kept, or asked for).
ULONG OpenSession(ULONG_PTR uiParam, const char *profile, FLAGS flags, LHANDLE *handle,
                  const char *password = nullptr);
// Ends a session; false when the handle was not a live session.
bool EndSession(LHANDLE handle);
// For a process that ends with sessions open: they are left as they are, not ended as the
// library unloads, since their threads are gone already and the network may not be used.
void AbandonSessions();
