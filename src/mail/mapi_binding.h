// The mail system's Simple MAPI library, loaded at run time: its entry points, the one session
// the notifier keeps, the error texts shown for MAPI result codes, and the Send Mail command.
#pragma once

#include <windows.h>

#include "simple_mapi.h"

// The twelve entry points, in the order BindMapi resolves them. Either every slot is set (the
// binding is complete) or every slot is empty.
struct MapiEntryPointTable {
    MAPILOGON *MAPILogon;
    MAPILOGOFF *MAPILogoff;
    MAPISENDMAIL *MAPISendMail;
    MAPISENDDOCUMENTS *MAPISendDocuments;
    MAPIFINDNEXT *MAPIFindNext;
    MAPIREADMAIL *MAPIReadMail;
    MAPISAVEMAIL *MAPISaveMail;
    MAPIDELETEMAIL *MAPIDeleteMail;
    MAPIFREEBUFFER *MAPIFreeBuffer;
    MAPIADDRESS *MAPIAddress;
    MAPIDETAILS *MAPIDetails;
    MAPIRESOLVENAME *MAPIResolveName;
};

extern MapiEntryPointTable MapiEntryPoints;
extern HMODULE MapiLibrary; // null when nothing is bound
extern LHANDLE MapiSession; // 0 when no session is open

// BindMapi results.
constexpr int BIND_OK = 0;
constexpr int BIND_NO_LIBRARY = 2;    // AppSettings.MapiDLL could not be loaded
constexpr int BIND_MISSING_ENTRY = 4; // the library lacks one of the twelve names; released

// Loads AppSettings.MapiDLL and resolves the twelve names.
int BindMapi();
// Empties the table and releases the library; does not log off. Returns 0.
int UnbindMapi();
// True while every slot is set: only then may an entry point be called.
bool MapiBound();

// Opens a session on AppSettings.Profile; the parent owns any logon dialog of the mail system.
// A cancelled logon returns false silently, any other failure shows its error text first.
bool LogOnMapi(HWND parent);
// As LogOnMapi, except that a logon that fails for want of the network (the server cannot be
// reached yet, MAPI_E_NETWORK_FAILURE) tells nothing: it returns false and leaves
// MapiLogonDeferred set, so that the checks log on again. Any other result clears it.
bool LogOnMapiWhenReachable(HWND parent);
extern bool MapiLogonDeferred;
// Closes the session (result not examined); MapiSession is 0 afterwards. Returns true.
bool LogOffMapi(HWND parent);

// Shows the text of a MAPI result code in a box with no owner, captioned "Quillbell MAPI Error".
void ShowMapiError(UINT boxStyle, ULONG code);

// Opens the mail system's own compose window with the given subject and note text, logging on
// first (with the mail system's dialog) when no session is open. Returns true.
bool SendMailDialog(const char *subject, const char *noteText);
