// The IMAP password a user asked us to remember: protected with CryptProtectData for the
// current user and kept as the REG_BINARY "ImapPassword" of the profile's key. The clear text
// lives only in memory, and buffers that held it are wiped.
#pragma once

#include <windows.h>

#include <string>

constexpr char IMAP_PASSWORD_VALUE[] = "ImapPassword";

// keyPath: the profile's key under HKEY_CURRENT_USER. False when it cannot be stored.
bool StoreImapPassword(const char *keyPath, const std::string &password);
// False (password empty) when there is none, or it cannot be read back (another user's, or
// damaged).
bool LoadImapPassword(const char *keyPath, std::string *password);
void ForgetImapPassword(const char *keyPath);
// Wipes and empties a string that held a password.
void WipeSecret(std::string &secret);
