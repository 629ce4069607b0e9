// Simple MAPI: the records, flags, result codes and entry-point prototypes of the published
// Simple MAPI standard, as the notifier and Maildir MAPI use them. Written out here rather than
// taken from <mapi.h> so that both sides agree on one declaration we control.
#pragma once

#include <windows.h>

typedef ULONG FLAGS;
typedef ULONG_PTR LHANDLE;
typedef LHANDLE *LPLHANDLE;

struct MapiFileDesc {
    ULONG ulReserved;   // must be 0
    ULONG flFlags;      // MAPI_OLE, MAPI_OLE_STATIC
    ULONG nPosition;    // character position in the note text, or (ULONG)-1
    LPSTR lpszPathName; // full path of the attached file
    LPSTR lpszFileName; // original name shown to the user, or null
    LPVOID lpFileType;  // reserved, null
};
typedef MapiFileDesc *lpMapiFileDesc;

struct MapiRecipDesc {
    ULONG ulReserved;
    ULONG ulRecipClass; // MAPI_ORIG, MAPI_TO, MAPI_CC, MAPI_BCC
    LPSTR lpszName;     // display name
    LPSTR lpszAddress;  // "SMTP:user@host" or a plain address
    ULONG ulEIDSize;
    LPVOID lpEntryID;
};
typedef MapiRecipDesc *lpMapiRecipDesc;

struct MapiMessage {
    ULONG ulReserved;
    LPSTR lpszSubject;
    LPSTR lpszNoteText;
    LPSTR lpszMessageType;
    LPSTR lpszDateReceived; // "YYYY/MM/DD HH:MM"
    LPSTR lpszConversationID;
    FLAGS flFlags; // MAPI_UNREAD, MAPI_RECEIPT_REQUESTED, MAPI_SENT
    lpMapiRecipDesc lpOriginator;
    ULONG nRecipCount;
    lpMapiRecipDesc lpRecips;
    ULONG nFileCount;
    lpMapiFileDesc lpFiles;
};
typedef MapiMessage *lpMapiMessage;

// Recipient classes.
constexpr ULONG MAPI_ORIG = 0;
constexpr ULONG MAPI_TO = 1;
constexpr ULONG MAPI_CC = 2;
constexpr ULONG MAPI_BCC = 3;

// Message flags.
constexpr FLAGS MAPI_UNREAD = 0x00000001;
constexpr FLAGS MAPI_RECEIPT_REQUESTED = 0x00000002;
constexpr FLAGS MAPI_SENT = 0x00000004;

// Attachment flags.
constexpr FLAGS MAPI_OLE = 0x00000001;
constexpr FLAGS MAPI_OLE_STATIC = 0x00000002;

// Call flags.
constexpr FLAGS MAPI_LOGON_UI = 0x00000001;
constexpr FLAGS MAPI_NEW_SESSION = 0x00000002;
constexpr FLAGS MAPI_DIALOG = 0x00000008;
constexpr FLAGS MAPI_UNREAD_ONLY = 0x00000020;
constexpr FLAGS MAPI_ENVELOPE_ONLY = 0x00000040;
constexpr FLAGS MAPI_PEEK = 0x00000080;
constexpr FLAGS MAPI_GUARANTEE_FIFO = 0x00000100;
constexpr FLAGS MAPI_BODY_AS_FILE = 0x00000200;
constexpr FLAGS MAPI_AB_NOMODIFY = 0x00000400;
constexpr FLAGS MAPI_SUPPRESS_ATTACH = 0x00000800;
constexpr FLAGS MAPI_FORCE_DOWNLOAD = 0x00001000;
constexpr FLAGS MAPI_LONG_MSGID = 0x00004000;
constexpr FLAGS MAPI_PASSWORD_UI = 0x00020000;

// Result codes. The numbers are also the string resources of the notifier's error texts.
constexpr ULONG SUCCESS_SUCCESS = 0;
constexpr ULONG MAPI_USER_ABORT = 1;
constexpr ULONG MAPI_E_FAILURE = 2;
constexpr ULONG MAPI_E_LOGON_FAILURE = 3;
constexpr ULONG MAPI_E_DISK_FULL = 4;
constexpr ULONG MAPI_E_INSUFFICIENT_MEMORY = 5;
constexpr ULONG MAPI_E_ACCESS_DENIED = 6;
constexpr ULONG MAPI_E_TOO_MANY_SESSIONS = 8;
constexpr ULONG MAPI_E_TOO_MANY_FILES = 9;
constexpr ULONG MAPI_E_TOO_MANY_RECIPIENTS = 10;
constexpr ULONG MAPI_E_ATTACHMENT_NOT_FOUND = 11;
constexpr ULONG MAPI_E_ATTACHMENT_OPEN_FAILURE = 12;
constexpr ULONG MAPI_E_ATTACHMENT_WRITE_FAILURE = 13;
constexpr ULONG MAPI_E_UNKNOWN_RECIPIENT = 14;
constexpr ULONG MAPI_E_BAD_RECIPTYPE = 15;
constexpr ULONG MAPI_E_NO_MESSAGES = 16;
constexpr ULONG MAPI_E_INVALID_MESSAGE = 17;
constexpr ULONG MAPI_E_TEXT_TOO_LARGE = 18;
constexpr ULONG MAPI_E_INVALID_SESSION = 19;
constexpr ULONG MAPI_E_TYPE_NOT_SUPPORTED = 20;
constexpr ULONG MAPI_E_AMBIGUOUS_RECIPIENT = 21;
constexpr ULONG MAPI_E_MESSAGE_IN_USE = 22;
constexpr ULONG MAPI_E_NETWORK_FAILURE = 23;
constexpr ULONG MAPI_E_INVALID_EDITFIELDS = 24;
constexpr ULONG MAPI_E_INVALID_RECIPS = 25;
constexpr ULONG MAPI_E_NOT_SUPPORTED = 26;

// Identifier buffers: MAPI_LONG_MSGID callers give 512 characters, others 64.
constexpr int MAPI_LONG_MSGID_SIZE = 512;
constexpr int MAPI_SHORT_MSGID_SIZE = 64;

// The twelve entry points. Every one is WINAPI (stdcall) and exported undecorated.
extern "C" {
typedef ULONG(WINAPI MAPILOGON)(ULONG_PTR ulUIParam, LPSTR lpszProfileName, LPSTR lpszPassword,
                                FLAGS flFlags, ULONG ulReserved, LPLHANDLE lplhSession);
typedef ULONG(WINAPI MAPILOGOFF)(LHANDLE lhSession, ULONG_PTR ulUIParam, FLAGS flFlags,
                                 ULONG ulReserved);
typedef ULONG(WINAPI MAPISENDMAIL)(LHANDLE lhSession, ULONG_PTR ulUIParam, lpMapiMessage lpMessage,
                                   FLAGS flFlags, ULONG ulReserved);
typedef ULONG(WINAPI MAPISENDDOCUMENTS)(ULONG_PTR ulUIParam, LPSTR lpszDelimChar,
                                        LPSTR lpszFilePaths, LPSTR lpszFileNames, ULONG ulReserved);
typedef ULONG(WINAPI MAPIFINDNEXT)(LHANDLE lhSession, ULONG_PTR ulUIParam, LPSTR lpszMessageType,
                                   LPSTR lpszSeedMessageID, FLAGS flFlags, ULONG ulReserved,
                                   LPSTR lpszMessageID);
typedef ULONG(WINAPI MAPIREADMAIL)(LHANDLE lhSession, ULONG_PTR ulUIParam, LPSTR lpszMessageID,
                                   FLAGS flFlags, ULONG ulReserved, lpMapiMessage *lppMessage);
typedef ULONG(WINAPI MAPISAVEMAIL)(LHANDLE lhSession, ULONG_PTR ulUIParam, lpMapiMessage lpMessage,
                                   FLAGS flFlags, ULONG ulReserved, LPSTR lpszMessageID);
typedef ULONG(WINAPI MAPIDELETEMAIL)(LHANDLE lhSession, ULONG_PTR ulUIParam, LPSTR lpszMessageID,
                                     FLAGS flFlags, ULONG ulReserved);
typedef ULONG(WINAPI MAPIFREEBUFFER)(LPVOID pv);
typedef ULONG(WINAPI MAPIADDRESS)(LHANDLE lhSession, ULONG_PTR ulUIParam, LPSTR lpszCaption,
                                  ULONG nEditFields, LPSTR lpszLabels, ULONG nRecips,
                                  lpMapiRecipDesc lpRecips, FLAGS flFlags, ULONG ulReserved,
                                  ULONG *lpnNewRecips, lpMapiRecipDesc *lppNewRecips);
typedef ULONG(WINAPI MAPIDETAILS)(LHANDLE lhSession, ULONG_PTR ulUIParam, lpMapiRecipDesc lpRecip,
                                  FLAGS flFlags, ULONG ulReserved);
typedef ULONG(WINAPI MAPIRESOLVENAME)(LHANDLE lhSession, ULONG_PTR ulUIParam, LPSTR lpszName,
                                      FLAGS flFlags, ULONG ulReserved, lpMapiRecipDesc *lppRecip);
}
