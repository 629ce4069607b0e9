// File calls for message paths of any length. A Maildir folder fits MAX_PATH, but a message
// name may not fit after it; such a path goes to the wide calls in its "\\?\" form, which has
// no length limit. Shorter paths take the ANSI calls as before.
#pragma once

#include <windows.h>

#include <string>

// CreateFileA's contract, with OPEN_EXISTING.
HANDLE OpenExistingFile(const std::string &path, DWORD access, DWORD share, DWORD flags);
// MoveFileA's contract (fails when `to` exists); GetLastError tells why.
bool MovePath(const std::string &from, const std::string &to);
// GetFileAttributesA's contract.
DWORD PathAttributes(const std::string &path);
