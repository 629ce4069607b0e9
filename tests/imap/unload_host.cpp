// A program that unloads MDMAPI32.DLL without logging off, as some do:
// unload_host <dll> <profile> <password>. It logs on to the IMAP profile (whose server has
// IDLE), lets the library's IDLE thread run, frees the library, waits, then loads it again and
// logs on and off. Exit code 0 when it all worked and the process lived; a crash ends it with
// the exception's code instead.
#include <windows.h>

#include <cstdio>

#include "simple_mapi.h"

namespace {

template <typename F>
F *Entry(HMODULE module, const char *name)
{
    return reinterpret_cast<F *>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// 0, or the step that failed.
int LogOnOnce(const char *dll, char *profile, char *password, bool logOff)
{
    HMODULE library = LoadLibraryA(dll);
    if (library == nullptr)
        return 10;
    auto logon = Entry<MAPILOGON>(library, "MAPILogon");
    auto logoff = Entry<MAPILOGOFF>(library, "MAPILogoff");
    if (logon == nullptr || logoff == nullptr)
        return 11;
    LHANDLE session = 0;
    if (logon(0, profile, password, MAPI_NEW_SESSION, 0, &session) != SUCCESS_SUCCESS)
        return 12;
    // Long enough for the IDLE thread to be waiting on the server.
    Sleep(500);
    if (logOff && logoff(session, 0, 0, 0) != SUCCESS_SUCCESS)
        return 13;
    FreeLibrary(library);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: unload_host <dll> <profile> <password>\n");
        return 2;
    }
    // A crash ends the process with its code, without a debugger or a box waiting for anyone.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    int failed = LogOnOnce(argv[1], argv[2], argv[3], false);
    if (failed != 0)
        return failed;
    // The IDLE thread looks at its connection every 100 ms: had its code gone, it would have
    // run into the hole many times over by now.
    Sleep(2000);
    failed = LogOnOnce(argv[1], argv[2], argv[3], true);
    if (failed != 0)
        return 20 + failed;
    printf("alive\n");
    return 0;
}
