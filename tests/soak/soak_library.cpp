// The library alone under the soak's load, in one process: deliveries into a Maildir, each
// message read (into cur/ with S) once the next one is delivered, or left unread, and walks of
// the unread messages as the notifier's check makes them (MAPIFindNext, MAPIReadMail of the
// envelope), several per delivery. Every STEP deliveries it prints the process's private bytes
// and what its heaps hold, so that what grows is seen without the notifier's windows around it.
//   soak_library.exe MDMAPI32.DLL MAILDIR DELIVERIES [read|unread] [CHECKS_PER_DELIVERY]
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "simple_mapi.h"

namespace {

struct HeapFigures {
    // Sums over every heap walked, except largestFree, which is the biggest single free block:
    // free blocks of 4096 and 1024 bytes give free 5120 and largestFree 4096. A large free beside
    // a small largestFree means the free space is in many pieces.
    SIZE_T busy = 0, free = 0, largestFree = 0, committed = 0;
    unsigned heaps = 0;
};

HeapFigures WalkHeaps()
{
    HeapFigures f;
    HANDLE heaps[64];
    DWORD count = GetProcessHeaps(64, heaps);
    // GetProcessHeaps returns how many heaps there are, which can exceed the array, so the index
    // is bounded by 64 as well.
    for (DWORD h = 0; h < count && h < 64; ++h) {
        ++f.heaps;
        // Zeroed for each heap, because a null lpData is what makes HeapWalk start at the first
        // entry.
        PROCESS_HEAP_ENTRY entry = {};
        // Held for the whole walk, so that another thread cannot change the heap between two
        // HeapWalk calls.
        HeapLock(heaps[h]);
        while (HeapWalk(heaps[h], &entry)) {
            // Regions are tested first: they describe a span that contains the blocks, so their
            // size goes to committed and not to busy or free. Uncommitted ranges are left out of
            // all the sums, as no storage stands behind them.
            if (entry.wFlags & PROCESS_HEAP_REGION)
                f.committed += entry.Region.dwCommittedSize;
            else if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                f.busy += entry.cbData;
            else if (!(entry.wFlags & PROCESS_HEAP_UNCOMMITTED_RANGE)) {
                f.free += entry.cbData;
                if (entry.cbData > f.largestFree)
                    f.largestFree = entry.cbData;
            }
        }
        HeapUnlock(heaps[h]);
    }
    return f;
}

SIZE_T PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX memory = {};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&memory),
                         sizeof memory);
    // Falls back to the older field where PrivateUsage was left at 0.
    return memory.PrivateUsage != 0 ? memory.PrivateUsage : memory.PagefileUsage;
}

// Writes message n under tmp/ and renames it into new/, so a walk of new/ does not meet a
// half-written file. The name is handed back through the pointer even when the delivery then
// fails.
bool Deliver(const std::string &maildir, int n, std::string *name)
{
    char base[96];
    // For n = 5 the name starts with "1600000005.M5P": n keeps names apart within a run, the
    // process id between runs. CREATE_NEW below fails if the name is already in tmp/.
    snprintf(base, sizeof base, "%lu.M%dP%lu.lib", 1600000000UL + n, n, GetCurrentProcessId());
    *name = base;
    char text[256];
    snprintf(
        text, sizeof text,
        "From: Soak Sender <soak@example.org>\r\nTo: you@example.org\r\nSubject: soak %d\r\n\r\n"
        "Message %d.\r\n",
        n, n);
    std::string tmp = maildir + "\\tmp\\" + base;
    HANDLE file = CreateFileA(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
    CloseHandle(file);
    return MoveFileA(tmp.c_str(), (maildir + "\\new\\" + base).c_str()) != 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const std::string maildir = argv[2];
    const int deliveries = atoi(argv[3]);
    // Without the argument messages are marked read; a word other than "read" leaves them unread.
    const bool markRead = argc < 5 || std::string(argv[4]) == "read";
    const int checksPer = argc >= 6 ? atoi(argv[5]) : 5;
    HMODULE library = LoadLibraryA(argv[1]);
    if (library == nullptr)
        return 3;
    auto logon = reinterpret_cast<MAPILOGON *>(
        reinterpret_cast<void *>(GetProcAddress(library, "MAPILogon")));
    auto findNext = reinterpret_cast<MAPIFINDNEXT *>(
        reinterpret_cast<void *>(GetProcAddress(library, "MAPIFindNext")));
    auto readMail = reinterpret_cast<MAPIREADMAIL *>(
        reinterpret_cast<void *>(GetProcAddress(library, "MAPIReadMail")));
    auto freeBuffer = reinterpret_cast<MAPIFREEBUFFER *>(
        reinterpret_cast<void *>(GetProcAddress(library, "MAPIFreeBuffer")));
    LHANDLE session = 0;
    char profile[] = "Soak";
    if (logon(0, profile, nullptr, 0, 0, &session) != SUCCESS_SUCCESS)
        return 4;
    std::string previous;
    // 1000 deliveries give a line every 100, 25 give one every 2. Below 10 the quotient is 0, so 1
    // is used, which also keeps the modulo below from dividing by zero.
    const int step = deliveries / 10 > 0 ? deliveries / 10 : 1;
    for (int n = 0; n < deliveries; ++n) {
        std::string name;
        if (!Deliver(maildir, n, &name))
            return 5;
        // The first pass has no previous message to move. With "unread" nothing leaves new/, so
        // each walk gets longer as the run goes on.
        if (markRead && !previous.empty())
            MoveFileA((maildir + "\\new\\" + previous).c_str(),
                      (maildir + "\\cur\\" + previous + ":2,S").c_str());
        previous = name;
        for (int c = 0; c < checksPer; ++c) {
            // Declared inside the loop, so that each check walks from the beginning again.
            char seed[MAPI_LONG_MSGID_SIZE] = "", id[MAPI_LONG_MSGID_SIZE];
            while (findNext(session, 0, nullptr, seed, MAPI_UNREAD_ONLY | MAPI_LONG_MSGID, 0, id) ==
                   SUCCESS_SUCCESS) {
                lpMapiMessage message = nullptr;
                // MAPI_PEEK keeps the read from marking the message as read; only the move into
                // cur/ above does that.
                if (readMail(session, 0, id, MAPI_ENVELOPE_ONLY | MAPI_PEEK, 0, &message) ==
                        SUCCESS_SUCCESS &&
                    message != nullptr)
                    freeBuffer(message);
                // The id just found is where the next search continues from; without this step the
                // loop would find the same message again.
                memcpy(seed, id, sizeof seed);
            }
        }
        if ((n + 1) % step == 0) {
            HeapFigures h = WalkHeaps();
            printf(
                "library: %6d deliveries  private %8lu  heaps %u busy %8lu free %8lu (largest %lu) "
                "committed %8lu\n",
                n + 1, static_cast<unsigned long>(PrivateBytes()), h.heaps,
                static_cast<unsigned long>(h.busy), static_cast<unsigned long>(h.free),
                static_cast<unsigned long>(h.largestFree), static_cast<unsigned long>(h.committed));
            fflush(stdout);
        }
    }
    return 0;
}
