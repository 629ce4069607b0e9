// Opening the IMAP store of a profile (imap_open.cpp).
#pragma once

#include <windows.h>

#include <memory>

#include "store/store.h"

// True when the profile's key names an IMAP account (it has "ImapServer").
bool IsImapProfile(const char *profile);
// Opens the store of an IMAP profile as MAPILogon does: the password given, else the one
// kept protected, else (with MAPI_LOGON_UI) the logon dialog. A MAPI result code.
ULONG OpenImapStore(HWND parent, const char *profile, const char *password, FLAGS flags,
                    std::unique_ptr<MdStore> *store);
