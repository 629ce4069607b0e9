// Remembers a profile's IMAP password the way the logon dialog does (protected for the current
// user), for the demo: remember_password <profile> <password>.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/password.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: remember_password <profile> <password>\n");
        return 2;
    }
    std::string key = std::string("Software\\Kestrune\\Maildir MAPI\\Profiles\\") + argv[1];
    std::string password = argv[2];
    bool ok = StoreImapPassword(key.c_str(), password);
    WipeSecret(password);
    return ok ? 0 : 1;
}
