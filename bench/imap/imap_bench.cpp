// The check as the notifier makes it, through MDMAPI32.DLL over an IMAP profile, timed inside
// the process: MAPILogon, then MAPIFindNext (unread) and MAPIReadMail (envelope only, peek)
// for every unread message, MAPIFreeBuffer, and MAPILogoff.
//
//   imap_bench <port> <sha256> cold          the first check with no index file
//   imap_bench <port> <sha256> restart [n]   the first check of a fresh process with the index
//                                            present, then n repeat checks in the same session
//   imap_bench <port> <sha256> live <dir> n  a session that walks (no index file), then n
//                                            times: prints "ready <i>", waits for
//                                            <dir>\changed-<i> (another client changed the
//                                            folder meanwhile), lets the session's IDLE hear
//                                            of it, and times the next walk
//   imap_bench <port> <sha256> floor         what any check must do at least: the same client's
//                                            TLS handshake, login and SELECT, then its logout
//
// The profile names user alice (password "secret") on localhost:<port> over implicit TLS,
// pinned to the certificate. Each run prints one line per measure for run-imap-bench.sh:
//   first <logon ms> <walk ms> <logoff ms> <unread>
//   repeat <walk ms> <unread>
//   live <walk ms> <unread>
//   floor <open and select ms> <logout ms>
#include <winsock2.h>
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "entry_point.h"
#include "imap/imap_client.h"
#include "bench_mapi.h"
#include "simple_mapi.h"

namespace {

const char PROFILE[] = "Quillbell IMAP Bench";
const char PROFILE_KEY[] = "Software\\Kestrune\\Maildir MAPI\\Profiles\\Quillbell IMAP Bench";

using Mapi = BenchMapi;

bool LoadMapi(Mapi &mapi) { return LoadBenchMapi(mapi, "..\\..\\"); }

double Ms(const LARGE_INTEGER &from, const LARGE_INTEGER &to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) /
           static_cast<double>(frequency.QuadPart);
}

void SetText(HKEY key, const char *name, const std::string &value)
{
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
}

void SetProfile(const char *port, const char *sha256)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, PROFILE_KEY, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    SetText(key, "ImapServer", std::string("localhost:") + port);
    SetText(key, "ImapUser", "alice");
    SetText(key, "CertificateSha256", sha256);
    RegCloseKey(key);
}

void ForgetIndexes()
{
    char base[MAX_PATH] = "";
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, base)))
        return;
    std::string folder = std::string(base) + "\\Kestrune\\Maildir MAPI\\";
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "imap-*.dat").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do
        DeleteFileA((folder + data.cFileName).c_str());
    while (FindNextFileA(find, &data));
    FindClose(find);
}

// One walk as the notifier's check makes it: the number of unread messages, or -1.
long Walk(const Mapi &mapi, LHANDLE session)
{
    char seed[MAPI_SHORT_MSGID_SIZE] = "";
    char id[MAPI_SHORT_MSGID_SIZE] = "";
    long count = 0;
    for (;;) {
        ULONG rc = mapi.FindNext(session, 0, nullptr, seed, MAPI_UNREAD_ONLY, 0, id);
        if (rc == MAPI_E_NO_MESSAGES)
            return count;
        if (rc != SUCCESS_SUCCESS)
            return -1;
        lpMapiMessage message = nullptr;
        if (mapi.ReadMail(session, 0, id, MAPI_ENVELOPE_ONLY | MAPI_PEEK, 0, &message) !=
            SUCCESS_SUCCESS)
            return -1;
        mapi.FreeBuffer(message);
        ++count;
        strcpy(seed, id);
    }
}

// The floor: the IMAP client alone, as the store's logon uses it.
int Floor(const char *port, const char *sha256)
{
    ImapAccount account;
    strcpy(account.host, "localhost");
    account.port = static_cast<unsigned short>(atoi(port));
    account.user = "alice";
    account.password = "secret";
    snprintf(account.pinSha256, sizeof account.pinSha256, "%s", sha256);
    ImapClient client;
    LARGE_INTEGER t0, t1, t2;
    QueryPerformanceCounter(&t0);
    if (!ImapOpen(client, account) || !ImapSelect(client, "INBOX", false)) {
        fprintf(stderr, "floor: %s\n", client.detail);
        return 1;
    }
    QueryPerformanceCounter(&t1);
    ImapLogout(client);
    QueryPerformanceCounter(&t2);
    printf("floor %.2f %.2f\n", Ms(t0, t1), Ms(t1, t2));
    return 0;
}

// The walks of a live session after each change another client makes (see the top).
int Live(const Mapi &mapi, const char *signals, int rounds)
{
    // Its first walk searches, as a session's walk after any change did before it could follow.
    ForgetIndexes();
    LHANDLE session = 0;
    if (mapi.Logon(0, const_cast<LPSTR>(PROFILE), const_cast<LPSTR>("secret"), MAPI_NEW_SESSION, 0,
                   &session) != SUCCESS_SUCCESS) {
        fprintf(stderr, "logon failed\n");
        return 1;
    }
    long unread = Walk(mapi, session);
    for (int i = 1; i <= rounds && unread >= 0; ++i) {
        printf("ready %d\n", i);
        fflush(stdout);
        std::string signal = std::string(signals) + "\\changed-" + std::to_string(i);
        for (int wait = 0;
             wait < 6000 && GetFileAttributesA(signal.c_str()) == INVALID_FILE_ATTRIBUTES; ++wait)
            Sleep(10);
        // Dovecot tells an IDLE of a change within about half a second.
        Sleep(1500);
        LARGE_INTEGER w0, w1;
        QueryPerformanceCounter(&w0);
        unread = Walk(mapi, session);
        QueryPerformanceCounter(&w1);
        printf("live %.2f %ld\n", Ms(w0, w1), unread);
        fflush(stdout);
    }
    mapi.Logoff(session, 0, 0, 0);
    return unread < 0 ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr,
                "usage: imap_bench <port> <sha256> cold|restart [repeats] | live <dir> <n>\n");
        return 2;
    }
    if (strcmp(argv[3], "floor") == 0)
        return Floor(argv[1], argv[2]);
    Mapi mapi;
    if (!LoadMapi(mapi))
        return 1;
    SetProfile(argv[1], argv[2]);
    if (strcmp(argv[3], "live") == 0)
        return argc > 5 ? Live(mapi, argv[4], atoi(argv[5])) : 2;
    bool cold = strcmp(argv[3], "cold") == 0;
    int repeats = argc > 4 ? atoi(argv[4]) : 0;
    if (cold)
        ForgetIndexes();

    LARGE_INTEGER t0, t1, t2, t3;
    LHANDLE session = 0;
    QueryPerformanceCounter(&t0);
    if (mapi.Logon(0, const_cast<LPSTR>(PROFILE), const_cast<LPSTR>("secret"), MAPI_NEW_SESSION, 0,
                   &session) != SUCCESS_SUCCESS) {
        fprintf(stderr, "logon failed\n");
        return 1;
    }
    QueryPerformanceCounter(&t1);
    long unread = Walk(mapi, session);
    QueryPerformanceCounter(&t2);
    for (int i = 0; i < repeats; ++i) {
        LARGE_INTEGER r0, r1;
        QueryPerformanceCounter(&r0);
        long again = Walk(mapi, session);
        QueryPerformanceCounter(&r1);
        printf("repeat %.2f %ld\n", Ms(r0, r1), again);
    }
    LARGE_INTEGER l0;
    QueryPerformanceCounter(&l0);
    mapi.Logoff(session, 0, 0, 0);
    QueryPerformanceCounter(&t3);
    printf("first %.2f %.2f %.2f %ld\n", Ms(t0, t1), Ms(t1, t2), Ms(l0, t3), unread);
    return unread < 0 ? 1 : 0;
}
