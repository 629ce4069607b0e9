// The Simple MAPI calls a check makes, taken from the build's own MDMAPI32.DLL: what every
// benchmark program of the library loads the same way.
#pragma once

#include <windows.h>

#include <string>

#include "simple_mapi.h"

struct BenchMapi {
    HMODULE module = nullptr;
    MAPILOGON *Logon = nullptr;
    MAPILOGOFF *Logoff = nullptr;
    MAPIFINDNEXT *FindNext = nullptr;
    MAPIREADMAIL *ReadMail = nullptr;
    MAPIFREEBUFFER *FreeBuffer = nullptr;
};

// Loads <build>\maildir\MDMAPI32.DLL, reached from the program's own folder through up (the
// "..\" steps up to the build tree). loadMs, when not null, is given LoadLibrary's time.
bool LoadBenchMapi(BenchMapi &mapi, const char *up, double *loadMs = nullptr);

// Removes a Maildir the bench made: the files of new/, cur/ and tmp/, those folders, the root.
void RemoveMaildir(const std::string &root);
