// The control surface of the fake Simple MAPI libraries: a scripted mail store, result codes
// to return at a given call, and a log of every call. Exported undecorated (cdecl).
#pragma once

#include <windows.h>

extern "C" {
// Forgets the store, the scripted results and the log.
typedef void(FAKEMAPI_RESET)();
// Appends an unread message in walk order. Null texts stay null in the MapiMessage;
// hasOriginator false gives a null lpOriginator.
typedef void(FAKEMAPI_ADDMESSAGE)(const char *id, const char *author, const char *subject,
                                  const char *received, ULONG fileCount, BOOL hasOriginator);
// Takes a message out of the store (it was read or deleted elsewhere).
typedef void(FAKEMAPI_REMOVEMESSAGE)(const char *id);
// The nth call (1-based, counted since the reset) of the named function returns result;
// n of 0 makes every call of it return result.
typedef void(FAKEMAPI_SETRESULT)(const char *function, int nthCall, ULONG result);
// Number of calls of the named function since the reset.
typedef int(FAKEMAPI_CALLCOUNT)(const char *function);
// The log, one line per call ("MAPIFindNext session=... seed=... flags=0x4020"), copied into
// buffer (cut to size); returns its full length.
typedef int(FAKEMAPI_CALLLOG)(char *buffer, int size);
// Messages returned by MAPIReadMail and not yet released with MAPIFreeBuffer.
typedef int(FAKEMAPI_OUTSTANDING)();
// Whether the log should be kept (off for the benchmark).
typedef void(FAKEMAPI_SETLOGGING)(BOOL on);
}
