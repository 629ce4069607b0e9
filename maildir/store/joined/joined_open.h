// Opening a joined profile (joined_open.cpp): one that lists other profiles in "Mailboxes"
// instead of naming a store of its own.
#pragma once

#include <windows.h>

#include <memory>

#include "store/store.h"

// How a joined store opens one of its mailboxes: as a session would open that profile, the
// joined kind left out. Given by the one place that knows the kinds.
using OpenPartFn = ULONG (*)(HWND parent, const char *profile, const char *password, FLAGS flags,
                             std::unique_ptr<MdStore> *store);

// True when the profile's key has a value "Mailboxes".
bool IsJoinedProfile(const char *profile);
// Opens every mailbox the profile lists, in its order, through openPart; the password goes to
// the first one only. A list that names a missing profile, another joined profile (itself
// too) or one profile twice refuses the logon, told in a box naming the profile when the
// flags allow a dialog. A MAPI result code.
ULONG OpenJoinedStore(HWND parent, const char *profile, const char *password, FLAGS flags,
                      OpenPartFn openPart, std::unique_ptr<MdStore> *store);
