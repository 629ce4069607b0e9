// A 32-bit Simple MAPI caller for the 64-bit tests, which cannot load the 32-bit library into
// their own process: logs on to a profile with the 32-bit MDMAPI32.DLL, walks the unread mail
// and writes, one line each, every message's identifier, the result of its envelope read and
// the subject, then the result of a whole read of the first message. So what the 64-bit build
// left in the index both builds keep is read back by the 32-bit one, and what this one leaves
// is there for the 64-bit one.
// Usage: index_probe.exe PROFILE OUTFILE
#include <cstdio>
#include <string>

#include "maildir_fixture.h"

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    MapiLibrary mapi;
    if (!mapi.Load(Mdmapi32Path()))
        return 3;
    LHANDLE session = 0;
    if (mapi.Logon(0, argv[1], nullptr, MAPI_NEW_SESSION, 0, &session) != SUCCESS_SUCCESS)
        return 4;
    std::string out;
    WalkResult walk = Walk(mapi, session, MAPI_UNREAD_ONLY | MAPI_LONG_MSGID);
    for (const std::string &id : walk.ids) {
        lpMapiMessage message = nullptr;
        ULONG rc = mapi.ReadMail(session, 0, const_cast<LPSTR>(id.c_str()),
                                 MAPI_ENVELOPE_ONLY | MAPI_PEEK, 0, &message);
        out += id + " " + std::to_string(rc) + " " +
               (message != nullptr && message->lpszSubject ? message->lpszSubject : "") + "\n";
        mapi.FreeBuffer(message);
    }
    if (!walk.ids.empty()) {
        lpMapiMessage message = nullptr;
        ULONG rc = mapi.ReadMail(session, 0, const_cast<LPSTR>(walk.ids[0].c_str()), MAPI_PEEK, 0,
                                 &message);
        out += "whole " + std::to_string(rc) + "\n";
        mapi.FreeBuffer(message);
    }
    mapi.Logoff(session, 0, 0, 0);
    FILE *file = fopen(argv[2], "wb");
    if (file == nullptr)
        return 5;
    fwrite(out.data(), 1, out.size(), file);
    fclose(file);
    return 0;
}
