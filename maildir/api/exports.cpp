// The Simple MAPI entry points (undecorated through mdmapi32.def). Each checks its session
// and arguments, then hands over to the session's store under the session's lock.
#include <windows.h>

#include <cstring>

#include "api/export_guard.h"
#include "api/session.h"
#include "store/message_block.h"

// Declared through the shared prototypes, so a signature that drifts does not compile.
extern "C" {
MAPILOGON MAPILogon;
MAPILOGOFF MAPILogoff;
MAPIFINDNEXT MAPIFindNext;
MAPIREADMAIL MAPIReadMail;
MAPIDELETEMAIL MAPIDeleteMail;
MAPIFREEBUFFER MAPIFreeBuffer;
MAPISENDDOCUMENTS MAPISendDocuments;
MAPISAVEMAIL MAPISaveMail;
MAPIADDRESS MAPIAddress;
MAPIDETAILS MAPIDetails;
MAPIRESOLVENAME MAPIResolveName;
}

namespace {

// Simple MAPI leaves the type to the caller; this store holds only interpersonal messages.
bool IsInterpersonal(const char *type)
{
    // A null or empty type places no limit, and otherwise only the first three characters count,
    // in exact case: "IPM.Note" and "IPMX" pass, while "ipm.note" and "REPORT.IPM.Note.NDR" do
    // not.
    return type == nullptr || *type == '\0' || strncmp(type, "IPM", 3) == 0;
}

} // namespace

// No argument is checked here, so a null lplhSession or profile name reaches OpenSession as it is,
// and its result goes back to the caller unchanged.
extern "C" ULONG WINAPI MAPILogon(ULONG_PTR ulUIParam, LPSTR lpszProfileName, LPSTR lpszPassword,
                                  FLAGS flFlags, ULONG, LPLHANDLE lplhSession)
{
    return GuardedCall([&]() -> ULONG {
        // Every session is a new one of its own, as MAPI_NEW_SESSION asks; sharing is not needed.
        return OpenSession(ulUIParam, lpszProfileName, flFlags, lplhSession, lpszPassword);
    });
}

extern "C" ULONG WINAPI MAPILogoff(LHANDLE lhSession, ULONG_PTR, FLAGS, ULONG)
{
    return GuardedCall([&]() -> ULONG {
        return EndSession(lhSession) ? SUCCESS_SUCCESS : MAPI_E_INVALID_SESSION;
    });
}

extern "C" ULONG WINAPI MAPIFindNext(LHANDLE lhSession, ULONG_PTR, LPSTR lpszMessageType,
                                     LPSTR lpszSeedMessageID, FLAGS flFlags, ULONG,
                                     LPSTR lpszMessageID)
{
    return GuardedCall([&]() -> ULONG {
        // The shared_ptr keeps the session object alive until this call returns, even if another
        // thread logs the same session off meanwhile.
        std::shared_ptr<MdSession> session = FindSession(lhSession);
        if (!session)
            return MAPI_E_INVALID_SESSION;
        if (lpszMessageID == nullptr)
            return MAPI_E_FAILURE;
        // A foreign type is answered as an empty mailbox, without taking the lock or asking the
        // store.
        if (!IsInterpersonal(lpszMessageType))
            return MAPI_E_NO_MESSAGES;
        std::lock_guard<std::recursive_mutex> guard(session->lock);
        // The lookup ran before the lock was held, so another thread may have ended the session in
        // between; only a check under the lock can be relied on before the store is used.
        if (session->ended)
            return MAPI_E_INVALID_SESSION;
        // The seed is passed on unchecked, null included, unlike the output buffer, which was
        // checked above.
        return session->store->FindNext(lpszSeedMessageID, flFlags, lpszMessageID);
    });
}

extern "C" ULONG WINAPI MAPIReadMail(LHANDLE lhSession, ULONG_PTR, LPSTR lpszMessageID,
                                     FLAGS flFlags, ULONG, lpMapiMessage *lppMessage)
{
    return GuardedCall([&]() -> ULONG {
        std::shared_ptr<MdSession> session = FindSession(lhSession);
        if (!session)
            return MAPI_E_INVALID_SESSION;
        if (lppMessage == nullptr)
            return MAPI_E_FAILURE;
        *lppMessage = nullptr;
        // The caller's pointer is already null by now, so this return and the one for an ended
        // session leave no stale message behind. An invalid session returns earlier and leaves it
        // untouched.
        if (lpszMessageID == nullptr || *lpszMessageID == '\0')
            return MAPI_E_INVALID_MESSAGE;
        std::lock_guard<std::recursive_mutex> guard(session->lock);
        if (session->ended)
            return MAPI_E_INVALID_SESSION;
        return session->store->Read(lpszMessageID, flFlags, session->attachmentFolders, lppMessage);
    });
}

extern "C" ULONG WINAPI MAPIDeleteMail(LHANDLE lhSession, ULONG_PTR, LPSTR lpszMessageID, FLAGS,
                                       ULONG)
{
    return GuardedCall([&]() -> ULONG {
        std::shared_ptr<MdSession> session = FindSession(lhSession);
        if (!session)
            return MAPI_E_INVALID_SESSION;
        if (lpszMessageID == nullptr || *lpszMessageID == '\0')
            return MAPI_E_INVALID_MESSAGE;
        std::lock_guard<std::recursive_mutex> guard(session->lock);
        // As in the other calls, the flag must be read under the lock, or a delete could run on a
        // session that has just ended.
        if (session->ended)
            return MAPI_E_INVALID_SESSION;
        return session->store->Delete(lpszMessageID);
    });
}

extern "C" ULONG WINAPI MAPIFreeBuffer(LPVOID pv)
{
    // No session is involved, so freeing neither needs a handle nor waits for a session's lock.
    return GuardedCall([&]() -> ULONG {
        if (pv == nullptr)
            return SUCCESS_SUCCESS;
        return FreeMapiBlock(pv) ? SUCCESS_SUCCESS : MAPI_E_FAILURE;
    });
}

extern "C" ULONG WINAPI MAPISendDocuments(ULONG_PTR, LPSTR, LPSTR, LPSTR, ULONG)
{
    // The result is a constant and nothing here can throw, so GuardedCall is not needed.
    return MAPI_E_NOT_SUPPORTED;
}

extern "C" ULONG WINAPI MAPISaveMail(LHANDLE, ULONG_PTR, lpMapiMessage, FLAGS, ULONG, LPSTR)
{
    return MAPI_E_NOT_SUPPORTED;
}

extern "C" ULONG WINAPI MAPIAddress(LHANDLE, ULONG_PTR, LPSTR, ULONG, LPSTR, ULONG, lpMapiRecipDesc,
                                    FLAGS, ULONG, ULONG *, lpMapiRecipDesc *)
{
    // The output count and recipient list are not written, so a caller must look at the result
    // before reading them.
    return MAPI_E_NOT_SUPPORTED;
}

extern "C" ULONG WINAPI MAPIDetails(LHANDLE, ULONG_PTR, lpMapiRecipDesc, FLAGS, ULONG)
{
    return MAPI_E_NOT_SUPPORTED;
}

extern "C" ULONG WINAPI MAPIResolveName(LHANDLE, ULONG_PTR, LPSTR, FLAGS, ULONG, lpMapiRecipDesc *)
{
    // The session is not looked up, so even an invalid handle gets this result, and the recipient
    // pointer stays as the caller left it.
    return MAPI_E_NOT_SUPPORTED;
}
