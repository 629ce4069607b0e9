// MDMAPI32.DLL's memory over a session that lasts, in the test's own process: mail keeps
// coming, is read (into cur/ with S) once the next one comes, and, in a Maildir kept at a steady
// size, is deleted a while later; after each delivery one walk of the unread messages reads each
// envelope, as the notifier's check does. What the heaps hold is taken after a warm-up and at
// the end.
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>

#include "session_fixture.h"

namespace {

struct HeapFigures {
    SIZE_T busy = 0;      // in blocks handed out
    SIZE_T committed = 0; // of the heaps' regions
};

HeapFigures WalkHeaps()
{
    HeapFigures f;
    HANDLE heaps[64];
    DWORD count = GetProcessHeaps(64, heaps);
    for (DWORD h = 0; h < count && h < 64; ++h) {
        PROCESS_HEAP_ENTRY entry = {};
        HeapLock(heaps[h]);
        while (HeapWalk(heaps[h], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_REGION)
                f.committed += entry.Region.dwCommittedSize;
            else if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                f.busy += entry.cbData;
        }
        HeapUnlock(heaps[h]);
    }
    return f;
}

struct Load {
    const char *what;
    int keepRead; // a read message is deleted once this many newer have come; 0: never
};

void PrintTo(const Load &load, std::ostream *out) { *out << load.what; }

// The unique name of the nth message, made again rather than kept: the test's own memory
// must not grow with the deliveries either.
std::string NameOf(int n)
{
    return std::to_string(1600000000 + n) + ".M" + std::to_string(n) + "P1.mem";
}

class LibraryMemory : public SessionTest, public ::testing::WithParamInterface<Load> {};

// One walk of the unread messages with each envelope read, as a check makes it.
void Walk(MapiLibrary &mapi, LHANDLE session)
{
    char seed[MAPI_LONG_MSGID_SIZE] = "", id[MAPI_LONG_MSGID_SIZE];
    while (mapi.FindNext(session, 0, nullptr, seed, MAPI_UNREAD_ONLY | MAPI_LONG_MSGID, 0, id) ==
           SUCCESS_SUCCESS) {
        lpMapiMessage message = nullptr;
        if (mapi.ReadMail(session, 0, id, MAPI_ENVELOPE_ONLY | MAPI_PEEK, 0, &message) ==
                SUCCESS_SUCCESS &&
            message != nullptr)
            mapi.FreeBuffer(message);
        memcpy(seed, id, sizeof seed);
    }
}

TEST_P(LibraryMemory, HeldInProportionToTheMaildir)
{
    const Load load = GetParam();
    const int WARM = 300, DELIVERIES = 1200;
    LHANDLE session = LogOn();
    ASSERT_NE(0u, session);
    HeapFigures warm;
    for (int n = 0; n < DELIVERIES; ++n) {
        box.Deliver(NameOf(n),
                    MakeMessage("Soak Sender <soak@example.org>", "soak " + std::to_string(n)));
        if (n >= 1) {
            const std::string previous = NameOf(n - 1);
            ASSERT_TRUE(MoveFileA((box.Path() + "\\new\\" + previous).c_str(),
                                  (box.Path() + "\\cur\\" + previous + ":2,S").c_str()));
        }
        if (load.keepRead > 0 && n > load.keepRead) {
            ASSERT_TRUE(DeleteFileA(
                (box.Path() + "\\cur\\" + NameOf(n - 1 - load.keepRead) + ":2,S").c_str()));
        }
        Walk(mapi, session);
        if (n + 1 == WARM)
            warm = WalkHeaps();
    }
    HeapFigures end = WalkHeaps();
    SIZE_T busyGrowth = end.busy > warm.busy ? end.busy - warm.busy : 0;
    SIZE_T committedGrowth = end.committed > warm.committed ? end.committed - warm.committed : 0;
    printf("%s: after %d deliveries busy %lu, committed %lu; after %d: busy %lu, committed %lu\n",
           load.what, WARM, static_cast<unsigned long>(warm.busy),
           static_cast<unsigned long>(warm.committed), DELIVERIES,
           static_cast<unsigned long>(end.busy), static_cast<unsigned long>(end.committed));
    if (load.keepRead == 0) {
        // The Maildir grows, and what the library keeps with it; the heap may hold free space
        // beside that, but not many times more of it than it holds in use.
        EXPECT_LE(committedGrowth, 2 * busyGrowth + 256 * 1024);
    } else {
        // The Maildir stays the same size: so does what the library keeps for it.
        EXPECT_LE(busyGrowth, 32u * 1024);
        EXPECT_LE(committedGrowth, 128u * 1024);
    }
}

INSTANTIATE_TEST_SUITE_P(Loads, LibraryMemory,
                         ::testing::Values(Load{"a Maildir that grows", 0},
                                           Load{"a Maildir of a steady size", 60}),
                         [](const ::testing::TestParamInfo<Load> &info) {
                             return info.param.keepRead == 0 ? std::string("Growing")
                                                             : std::string("Steady");
                         });

} // namespace
