// A joined profile's check against its parts, through MDMAPI32.DLL, timed inside the process:
// the notifier's walk (MAPIFindNext unread with long ids, MAPIReadMail envelope and peek,
// MAPIFreeBuffer) over two Maildirs one at a time, over the profile that joins the two, and
// over one Maildir as large as both.
//
//   joined_bench <maildir A> <maildir B> <maildir C> [rounds]
//   joined_bench --smoke <messages>   over three small Maildirs of its own, then removed
//
// A warm-up round that counts for nothing writes the index files; then each round opens, in
// turn, a session on A, on B, on the joined profile of A and B, and on C, and times each
// session's first check (logon and walk: what a new process pays, less loading the DLL), a
// repeat check in the same session and a third (steady: what every later check of a resident
// notifier pays). Prints one line a round and the medians:
//   round <first: A B joined C> <repeat: A B joined C> <unread: A B joined C>
//   median first|repeat|steady <A> <B> <joined> <C> <joined / (A + B)> <joined / C>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "entry_point.h"
#include "platform/profile.h"
#include "bench_mapi.h"
#include "simple_mapi.h"

namespace {

const char *const NAMES[] = {"Bench A", "Bench B", "Bench Joined", "Bench C"};

using Mapi = BenchMapi;

bool LoadMapi(Mapi &mapi) { return LoadBenchMapi(mapi, "..\\"); }

double Milliseconds()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// The notifier's walk; the unread count, or -1 when it did not end with "no more messages".
long Walk(const Mapi &mapi, LHANDLE session)
{
    long unread = 0;
    char seed[MAPI_LONG_MSGID_SIZE] = "";
    char id[MAPI_LONG_MSGID_SIZE];
    for (;;) {
        ULONG rc =
            mapi.FindNext(session, 0, nullptr, seed, MAPI_UNREAD_ONLY | MAPI_LONG_MSGID, 0, id);
        if (rc != SUCCESS_SUCCESS)
            return rc == MAPI_E_NO_MESSAGES ? unread : -1;
        lpMapiMessage message = nullptr;
        if (mapi.ReadMail(session, 0, id, MAPI_ENVELOPE_ONLY | MAPI_PEEK, 0, &message) ==
                SUCCESS_SUCCESS &&
            message != nullptr) {
            char author[128] = "";
            if (message->lpOriginator != nullptr && message->lpOriginator->lpszName != nullptr)
                lstrcpynA(author, message->lpOriginator->lpszName, sizeof author);
            mapi.FreeBuffer(message);
        }
        ++unread;
        memcpy(seed, id, sizeof seed);
    }
}

struct Timed {
    double first = 0;  // logon and the first walk
    double repeat = 0; // a second walk in the same session
    double steady = 0; // a third: what every later check of a resident notifier costs
    long unread = -1;
};

Timed Session(const Mapi &mapi, const char *profile)
{
    Timed t;
    LHANDLE session = 0;
    double start = Milliseconds();
    if (mapi.Logon(0, const_cast<char *>(profile), nullptr, MAPI_NEW_SESSION, 0, &session) !=
        SUCCESS_SUCCESS) {
        fprintf(stderr, "MAPILogon %s failed\n", profile);
        return t;
    }
    t.unread = Walk(mapi, session);
    t.first = Milliseconds() - start;
    start = Milliseconds();
    if (Walk(mapi, session) != t.unread)
        t.unread = -1;
    t.repeat = Milliseconds() - start;
    start = Milliseconds();
    if (Walk(mapi, session) != t.unread)
        t.unread = -1;
    t.steady = Milliseconds() - start;
    mapi.Logoff(session, 0, 0, 0);
    return t;
}

bool SetProfiles(char **folders)
{
    for (int i = 0; i < 3; ++i) {
        char normal[MAX_PATH];
        NormalizeFolder(folders[i], normal, sizeof normal);
        if (!StoreProfileMaildir(NAMES[i == 2 ? 3 : i], normal))
            return false;
    }
    const char list[] = "Bench A\0Bench B\0";
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, ProfileKeyPath(NAMES[2]).c_str(), 0, nullptr, 0,
                        KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    LONG rc = RegSetValueExA(key, "Mailboxes", 0, REG_MULTI_SZ,
                             reinterpret_cast<const BYTE *>(list), sizeof list);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

void DropProfiles()
{
    for (const char *name : NAMES)
        RegDeleteKeyA(HKEY_CURRENT_USER, ProfileKeyPath(name).c_str());
}

// ---- the smoke run's own small Maildirs ----

// messages messages a minute apart from start, every other one unread in new/, the rest read.
void MakeMaildir(const std::string &root, int messages, int start)
{
    CreateDirectoryA(root.c_str(), nullptr);
    for (const char *sub : {"\\new", "\\cur", "\\tmp"})
        CreateDirectoryA((root + sub).c_str(), nullptr);
    for (int i = 0; i < messages; ++i) {
        char name[64];
        snprintf(name, sizeof name, "%d.M%dP1.bench", 1700000000 + (start + 2 * i) * 60, i);
        std::string to =
            root + (i % 2 ? "\\cur\\" + std::string(name) + ":2,S" : "\\new\\" + std::string(name));
        std::string text =
            "From: Sender <s@example.org>\r\nSubject: n" + std::to_string(i) + "\r\n\r\nHello.\r\n";
        HANDLE file = CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        if (file != INVALID_HANDLE_VALUE) {
            WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
            CloseHandle(file);
        }
    }
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int Run(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: joined_bench <maildir A> <maildir B> <maildir C> [rounds]\n");
        return 2;
    }
    const int rounds = argc > 4 && atoi(argv[4]) > 0 ? atoi(argv[4]) : 7;
    Mapi mapi;
    if (!LoadMapi(mapi) || !SetProfiles(argv + 1)) {
        DropProfiles();
        return 1;
    }
    bool ok = true;
    std::vector<double> first[4], repeat[4], steady[4], firstSum, repeatSum, steadySum;
    for (int round = -1; round < rounds; ++round) {
        Timed t[4];
        for (int i = 0; i < 4; ++i)
            t[i] = Session(mapi, NAMES[i]);
        ok = ok && t[0].unread >= 0 && t[1].unread >= 0 && t[3].unread >= 0 &&
             t[2].unread == t[0].unread + t[1].unread;
        if (round < 0)
            continue; // the warm-up: it wrote the indexes
        printf("round %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %ld %ld %ld %ld\n", t[0].first,
               t[1].first, t[2].first, t[3].first, t[0].repeat, t[1].repeat, t[2].repeat,
               t[3].repeat, t[0].unread, t[1].unread, t[2].unread, t[3].unread);
        for (int i = 0; i < 4; ++i) {
            first[i].push_back(t[i].first);
            repeat[i].push_back(t[i].repeat);
            steady[i].push_back(t[i].steady);
        }
        firstSum.push_back(t[2].first / (t[0].first + t[1].first));
        repeatSum.push_back(t[2].repeat / (t[0].repeat + t[1].repeat));
        steadySum.push_back(t[2].steady / (t[0].steady + t[1].steady));
    }
    std::vector<double> firstC, repeatC, steadyC;
    for (int r = 0; r < rounds; ++r) {
        firstC.push_back(first[2][r] / first[3][r]);
        repeatC.push_back(repeat[2][r] / repeat[3][r]);
        steadyC.push_back(steady[2][r] / steady[3][r]);
    }
    printf("median first %.3f %.3f %.3f %.3f %.3f %.3f\n", Median(first[0]), Median(first[1]),
           Median(first[2]), Median(first[3]), Median(firstSum), Median(firstC));
    printf("median repeat %.3f %.3f %.3f %.3f %.3f %.3f\n", Median(repeat[0]), Median(repeat[1]),
           Median(repeat[2]), Median(repeat[3]), Median(repeatSum), Median(repeatC));
    printf("median steady %.3f %.3f %.3f %.3f %.3f %.3f\n", Median(steady[0]), Median(steady[1]),
           Median(steady[2]), Median(steady[3]), Median(steadySum), Median(steadyC));
    if (!ok)
        fprintf(stderr, "a walk failed, or the joined profile did not count both of its parts\n");
    DropProfiles();
    return ok ? 0 : 1;
}

int Smoke(int messages)
{
    char base[MAX_PATH] = "";
    GetTempPathA(sizeof base, base);
    std::string root = std::string(base) + "mdjoined-" + std::to_string(GetCurrentProcessId());
    std::string a = root + "-a", b = root + "-b", c = root + "-c";
    // A and B interleave in time, so the joined walk merges and does not append.
    MakeMaildir(a, messages, 0);
    MakeMaildir(b, messages, 1);
    MakeMaildir(c, 2 * messages, 0);
    char *args[] = {nullptr, &a[0], &b[0], &c[0], const_cast<char *>("1")};
    int rc = Run(5, args);
    for (const std::string &folder : {a, b, c})
        RemoveMaildir(folder);
    printf("smoke: %s\n", rc == 0 ? "the joined profile counted both of its parts" : "failed");
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && strcmp(argv[1], "--smoke") == 0)
        return Smoke(atoi(argv[2]) > 0 ? atoi(argv[2]) : 50);
    return Run(argc, argv);
}
