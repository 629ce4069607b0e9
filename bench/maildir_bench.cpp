// The check as the notifier makes it, through MDMAPI32.DLL over a Maildir, timed inside the
// process: MAPILogon, then MAPIFindNext (unread, long ids) and MAPIReadMail (envelope only,
// peek) for every unread message, MAPIFreeBuffer, and later MAPILogoff.
//
//   maildir_bench <maildir> cold             the first check with no index file
//   maildir_bench <maildir> restart [n]      the first check of a fresh process with the index
//                                            present, then n repeat checks in the same session
//   maildir_bench <maildir> live             one session that checks again each time its
//                                            standard input says "go" (after the driver
//                                            changed the Maildir), until it says "quit"
//   maildir_bench <maildir> forget           deletes the Maildir's index file
//   maildir_bench --smoke <messages>         both over a small Maildir of its own, then removed
//
// Each run prints one line per measure for bench/run-maildir-bench.sh to read:
//   first <logon ms> <walk ms> <logoff ms> <unread> <with author>
//   listed <ms>                              from MAPILogon's return to the first MAPIFindNext's
//   repeat <walk ms> <unread>
//   heap <heap bytes in use before MAPILogon> <after the first check>
//   live <walk ms> <unread>                  (then "ready" when it waits for the next word)
//   load <ms>                                LoadLibraryA of MDMAPI32.DLL, what it imports included
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "entry_point.h"
#include "store/maildir/maildir_index.h"
#include "bench_mapi.h"
#include "simple_mapi.h"
#include "platform/profile.h"

namespace {

const char PROFILE[] = "Quillbell Bench";

using Mapi = BenchMapi;

bool LoadMapi(Mapi &mapi)
{
    double loadMs = 0;
    bool loaded = LoadBenchMapi(mapi, "..\\", &loadMs);
    printf("load %.3f\n", loadMs);
    return loaded;
}

double Milliseconds()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

struct WalkCount {
    long unread = 0;
    long withAuthor = 0;
    bool ok = true;
    double firstFound = 0; // when the first MAPIFindNext returned (the folders are listed then)
};

// The notifier's walk: every unread message, its envelope copied out as the inbox list keeps it.
WalkCount Walk(const Mapi &mapi, LHANDLE session)
{
    WalkCount count;
    char seed[MAPI_LONG_MSGID_SIZE] = "";
    char id[MAPI_LONG_MSGID_SIZE];
    for (;;) {
        id[0] = '\0';
        ULONG rc =
            mapi.FindNext(session, 0, nullptr, seed, MAPI_UNREAD_ONLY | MAPI_LONG_MSGID, 0, id);
        if (count.firstFound == 0)
            count.firstFound = Milliseconds();
        if (rc != SUCCESS_SUCCESS) {
            count.ok = rc == MAPI_E_NO_MESSAGES;
            return count;
        }
        id[MAPI_LONG_MSGID_SIZE - 1] = '\0';
        lpMapiMessage message = nullptr;
        if (mapi.ReadMail(session, 0, id, MAPI_ENVELOPE_ONLY | MAPI_PEEK, 0, &message) ==
                SUCCESS_SUCCESS &&
            message != nullptr) {
            char author[128] = "", subject[128] = "";
            if (message->lpOriginator != nullptr && message->lpOriginator->lpszName != nullptr)
                lstrcpynA(author, message->lpOriginator->lpszName, sizeof author);
            if (message->lpszSubject != nullptr)
                lstrcpynA(subject, message->lpszSubject, sizeof subject);
            if (author[0] != '\0')
                ++count.withAuthor;
            mapi.FreeBuffer(message);
        }
        ++count.unread;
        memcpy(seed, id, sizeof seed);
    }
}

// Where a repeat check's time goes: the walk of MAPIFindNext alone, then MAPIReadMail over the
// identifiers it gave, then MAPIFreeBuffer over the messages. All blocks are alive at once
// here, so the heap grows and the reads cost more than within a check.
void TimeParts(const Mapi &mapi, LHANDLE session)
{
    std::vector<std::string> ids;
    char seed[MAPI_LONG_MSGID_SIZE] = "";
    char id[MAPI_LONG_MSGID_SIZE];
    double start = Milliseconds();
    while (mapi.FindNext(session, 0, nullptr, seed, MAPI_UNREAD_ONLY | MAPI_LONG_MSGID, 0, id) ==
           SUCCESS_SUCCESS) {
        id[MAPI_LONG_MSGID_SIZE - 1] = '\0';
        ids.emplace_back(id);
        memcpy(seed, id, sizeof seed);
    }
    double found = Milliseconds();
    std::vector<lpMapiMessage> messages(ids.size(), nullptr);
    for (size_t i = 0; i < ids.size(); ++i)
        mapi.ReadMail(session, 0, &ids[i][0], MAPI_ENVELOPE_ONLY | MAPI_PEEK, 0, &messages[i]);
    double read = Milliseconds();
    for (lpMapiMessage message : messages)
        mapi.FreeBuffer(message);
    double freed = Milliseconds();
    printf("parts %.3f %.3f %.3f\n", found - start, read - found, freed - read);
}

// Heap bytes in use in the whole process, blocks and their overhead (Wine gives no private
// bytes of a process, so the library's memory is taken from its heaps).
unsigned long HeapBytes()
{
    HANDLE heaps[64];
    DWORD count = GetProcessHeaps(64, heaps);
    unsigned long total = 0;
    for (DWORD i = 0; i < count && i < 64; ++i) {
        PROCESS_HEAP_ENTRY entry = {};
        if (!HeapLock(heaps[i]))
            continue;
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                total += entry.cbData + entry.cbOverhead;
        HeapUnlock(heaps[i]);
    }
    return total;
}

// One session: its first check, then `repeats` more in the same session. False on a failure;
// *unread: what the first check found.
bool RunSession(const Mapi &mapi, int repeats, long *unread = nullptr)
{
    LHANDLE session = 0;
    unsigned long heapBefore = HeapBytes();
    double start = Milliseconds();
    ULONG rc = mapi.Logon(0, const_cast<char *>(PROFILE), nullptr, MAPI_NEW_SESSION, 0, &session);
    double loggedOn = Milliseconds();
    if (rc != SUCCESS_SUCCESS) {
        fprintf(stderr, "MAPILogon failed: %lu\n", rc);
        return false;
    }
    WalkCount first = Walk(mapi, session);
    double walked = Milliseconds();
    printf("heap %lu %lu\n", heapBefore, HeapBytes());
    std::vector<WalkCount> later;
    for (int i = 0; i < repeats; ++i) {
        double before = Milliseconds();
        WalkCount count = Walk(mapi, session);
        printf("repeat %.3f %ld\n", Milliseconds() - before, count.unread);
        later.push_back(count);
    }
    if (repeats > 0)
        TimeParts(mapi, session);
    double logoffStart = Milliseconds();
    mapi.Logoff(session, 0, 0, 0);
    double end = Milliseconds();
    printf("first %.3f %.3f %.3f %ld %ld\n", loggedOn - start, walked - loggedOn, end - logoffStart,
           first.unread, first.withAuthor);
    printf("listed %.3f\n", first.firstFound - loggedOn);
    if (unread != nullptr)
        *unread = first.unread;
    bool ok = first.ok;
    for (const WalkCount &count : later)
        ok = ok && count.ok && count.unread == first.unread;
    if (!ok)
        fprintf(stderr, "a walk failed or found a different count\n");
    return ok;
}

// A session kept open while another program changes the Maildir: the first check, then one
// timed check after each "go" on standard input, so a live session's cost of a change is seen.
bool RunLiveSession(const Mapi &mapi)
{
    LHANDLE session = 0;
    ULONG rc = mapi.Logon(0, const_cast<char *>(PROFILE), nullptr, MAPI_NEW_SESSION, 0, &session);
    if (rc != SUCCESS_SUCCESS) {
        fprintf(stderr, "MAPILogon failed: %lu\n", rc);
        return false;
    }
    bool ok = Walk(mapi, session).ok;
    char word[32];
    for (;;) {
        printf("ready\n");
        fflush(stdout);
        if (fgets(word, sizeof word, stdin) == nullptr || strncmp(word, "go", 2) != 0)
            break;
        double before = Milliseconds();
        WalkCount count = Walk(mapi, session);
        printf("live %.3f %ld\n", Milliseconds() - before, count.unread);
        ok = ok && count.ok;
    }
    mapi.Logoff(session, 0, 0, 0);
    return ok;
}

// ---- the smoke run's own small Maildir ----

void WriteFileText(const std::string &path, const std::string &text)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (file != INVALID_HANDLE_VALUE) {
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
    }
}

// Message i, written to tmp/ and renamed into new/ (info null) or into cur/ with that info.
void Deliver(const std::string &root, int i, const char *info)
{
    char name[96];
    snprintf(name, sizeof name, "%d.M%dP1Q%d.bench", 1700000000 + i * 60, i, i);
    std::string text = "From: Sender " + std::to_string(i) + " <s" + std::to_string(i) +
                       "@example.org>\r\nSubject: =?utf-8?q?Message_n=C2=B0_" + std::to_string(i) +
                       "?=\r\nDate: Tue, 14 Nov 2023 22:13:20 +0000\r\n\r\nHello.\r\n";
    std::string tmp = root + "\\tmp\\" + name;
    WriteFileText(tmp, text);
    std::string to = info == nullptr ? root + "\\new\\" + name : root + "\\cur\\" + name + info;
    if (!MoveFileA(tmp.c_str(), to.c_str()))
        DeleteFileA(tmp.c_str());
}

// A third of the messages in new/, a third in cur/ unread, a third in cur/ read; returns the
// number of unread ones.
long MakeSmokeMaildir(const std::string &root, int messages)
{
    CreateDirectoryA(root.c_str(), nullptr);
    for (const char *sub : {"\\new", "\\cur", "\\tmp"})
        CreateDirectoryA((root + sub).c_str(), nullptr);
    long unread = 0;
    for (int i = 0; i < messages; ++i) {
        const char *info = i % 3 == 0 ? nullptr : i % 3 == 1 ? ":2,F" : ":2,S";
        Deliver(root, i, info);
        unread += i % 3 != 2;
    }
    return unread;
}

// Moves a folder's time back, as if its last change were a minute old: its listing can then
// be trusted and kept in the index.
void AgeFolder(const std::string &folder)
{
    HANDLE handle = CreateFileA(folder.c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time{{now.dwLowDateTime, now.dwHighDateTime}};
    time.QuadPart -= 60ULL * 10000000ULL;
    FILETIME old{time.LowPart, time.HighPart};
    SetFileTime(handle, nullptr, nullptr, &old);
    CloseHandle(handle);
}

bool UseMaildir(const char *path, std::string &folder, std::string &index)
{
    char normal[MAX_PATH];
    NormalizeFolder(path, normal, sizeof normal);
    folder = normal;
    index = IndexPathFor(folder);
    if (!StoreProfileMaildir(PROFILE, normal)) {
        fprintf(stderr, "cannot store the profile\n");
        return false;
    }
    return true;
}

void DropProfile() { RegDeleteKeyA(HKEY_CURRENT_USER, MD_PROFILES_KEY "\\Quillbell Bench"); }

// Cold, then after a restart, then after a restart once two messages arrived and another
// client marked one read: each check must count what the Maildir holds, never a kept listing
// of a folder that has changed since.
int Smoke(const Mapi &mapi, int messages)
{
    char base[MAX_PATH] = "";
    GetTempPathA(sizeof base, base);
    char name[64];
    snprintf(name, sizeof name, "mdbench-%lu", GetCurrentProcessId());
    std::string root = std::string(base) + name;
    long unread = MakeSmokeMaildir(root, messages);
    AgeFolder(root + "\\new");
    AgeFolder(root + "\\cur");
    std::string folder, index;
    bool ok = UseMaildir(root.c_str(), folder, index);
    if (ok) {
        DeleteFileA(index.c_str());
        long cold = -1, restart = -1, changed = -1;
        ok = RunSession(mapi, 0, &cold) && RunSession(mapi, 2, &restart);
        Deliver(root, messages, nullptr);
        Deliver(root, messages + 1, nullptr);
        char read[96];
        snprintf(read, sizeof read, "%d.M%dP1Q%d.bench", 1700000000 + 60, 1, 1);
        std::string from = root + "\\cur\\" + read + ":2,F";
        ok = MoveFileA(from.c_str(), (from + "S").c_str()) && ok;
        ok = RunSession(mapi, 0, &changed) && ok;
        DeleteFileA(index.c_str());
        printf("smoke: %d messages, %ld unread, found %ld cold and %ld after a restart; "
               "after changes %ld of %ld\n",
               messages, unread, cold, restart, changed, unread + 1);
        ok = ok && cold == unread && restart == unread && changed == unread + 1;
    }
    DropProfile();
    RemoveMaildir(root);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    Mapi mapi;
    if (!LoadMapi(mapi))
        return 1;
    if (argc >= 3 && strcmp(argv[1], "--smoke") == 0)
        return Smoke(mapi, atoi(argv[2]) > 0 ? atoi(argv[2]) : 100);
    if (argc < 3 || (strcmp(argv[2], "cold") != 0 && strcmp(argv[2], "restart") != 0 &&
                     strcmp(argv[2], "live") != 0 && strcmp(argv[2], "forget") != 0)) {
        fprintf(stderr, "usage: maildir_bench <maildir> cold|restart [repeats]|live|forget\n"
                        "       maildir_bench --smoke <messages>\n");
        return 2;
    }
    std::string folder, index;
    if (!UseMaildir(argv[1], folder, index))
        return 1;
    if (strcmp(argv[2], "forget") == 0) {
        DeleteFileA(index.c_str());
        DropProfile();
        return 0;
    }
    if (strcmp(argv[2], "live") == 0) {
        bool ok = RunLiveSession(mapi);
        DropProfile();
        return ok ? 0 : 1;
    }
    bool cold = strcmp(argv[2], "cold") == 0;
    int repeats = !cold && argc > 3 ? atoi(argv[3]) : 0;
    if (cold) {
        DeleteFileA(index.c_str());
    } else if (GetFileAttributesA(index.c_str()) == INVALID_FILE_ATTRIBUTES) {
        fprintf(stderr, "no index file %s: run a cold check first\n", index.c_str());
        return 1;
    }
    bool ok = RunSession(mapi, repeats);
    DropProfile();
    return ok ? 0 : 1;
}
