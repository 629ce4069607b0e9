// MDMAPI32.DLL over a Maildir of 100,000 messages, made natively before the test
// (make_many.py; its folder in QB_MANY_MAILDIR): the walk lists every unread one, in order.
#include <gtest/gtest.h>

#include "build_paths.h"
#include "maildir_fixture.h"

namespace {

// Runs the same walk twice, in two sessions. It has its own loop because Walk stops after 10,000
// identifiers.
TEST(ManyMessages, AWalkOverAHundredThousandMessagesListsEveryUnreadOneInOrder)
{
    char unix[MAX_PATH] = "";
    ASSERT_GT(GetEnvironmentVariableA("QB_MANY_MAILDIR", unix, sizeof unix), 0u);
    const std::string root = WindowsPath(unix);
    const int count = 100000;
    MapiLibrary mapi;
    ASSERT_TRUE(mapi.Load(MdmapiPath()));
    ClearProfiles();
    SetProfile("many", root);
    // A leftover index would let the first pass skip the fresh listing it is meant to exercise.
    DeleteFileA(IndexFileFor(root).c_str());

    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session == 0 ? "first listing" : "from the index");
        LHANDLE handle = 0;
        ASSERT_EQ(SUCCESS_SUCCESS,
                  mapi.Logon(0, const_cast<LPSTR>("many"), nullptr, MAPI_NEW_SESSION, 0, &handle));
        char seed[MAPI_LONG_MSGID_SIZE] = "";
        char id[MAPI_LONG_MSGID_SIZE] = "";
        int unread = 0;
        bool inOrder = true;
        ULONG rc = 0;
        std::string first, last;
        // The bound ends a walk that keeps repeating itself; rc is then still SUCCESS_SUCCESS, so
        // the check below fails instead of the test hanging.
        while ((rc = mapi.FindNext(handle, 0, nullptr, seed, MAPI_UNREAD_ONLY | MAPI_LONG_MSGID, 0,
                                   id)) == SUCCESS_SUCCESS &&
               unread <= count) {
            if (unread++ == 0)
                first = id;
            // The first comparison is against the empty seed, which sorts before any identifier.
            inOrder = inOrder && strcmp(seed, id) < 0; // same-length names of rising times
            last = id;
            strcpy(seed, id);
        }
        EXPECT_EQ(MAPI_E_NO_MESSAGES, rc);
        // (100000 + 2) / 3 is 33334, leaving 66666 unread. This fits numbers 0 to 99999 with every
        // multiple of 3 read, and so a walk from 1 to 99998.
        EXPECT_EQ(count - (count + 2) / 3, unread);
        EXPECT_TRUE(inOrder);
        EXPECT_EQ("1000000001.M1P1.host", first);
        EXPECT_EQ("1000099998.M99998P1.host", last);
        // MAPI_PEEK keeps the message unread; without it the second pass could count one fewer.
        lpMapiMessage message = nullptr;
        ASSERT_EQ(SUCCESS_SUCCESS, mapi.ReadMail(handle, 0, const_cast<LPSTR>(last.c_str()),
                                                 MAPI_ENVELOPE_ONLY | MAPI_PEEK, 0, &message));
        EXPECT_STREQ("one of many", message->lpszSubject);
        mapi.FreeBuffer(message);
        EXPECT_EQ(SUCCESS_SUCCESS, mapi.Logoff(handle, 0, 0, 0));
    }
    DeleteFileA(IndexFileFor(root).c_str());
    ClearProfiles();
}

} // namespace
