// Opening the Maildir store of a profile (maildir_store.cpp).
#pragma once

#include <windows.h>

#include <memory>

#include "store/store.h"

// The profile's Maildir; with MAPI_LOGON_UI, when the profile names none that is a Maildir, the
// folder chooser asks for one (owned by parent) and the profile keeps it. A MAPI result code.
ULONG OpenMaildirStore(HWND parent, const char *profile, const char *password, FLAGS flags,
                       std::unique_ptr<MdStore> *store);
