// MDMAPI32.DLL while the Maildir changes under it or is out of the ordinary: files renamed,
// deleted and replaced between MAPIFindNext and MAPIReadMail, folders that vanish and come
// back (a removable drive), a message of 0 bytes, a header block of 10 MB. (A Maildir of
// 100,000 messages: many_test.cpp.)
#include "session_fixture.h"

namespace {

using SurvivalTest = SessionTest;

TEST_F(SurvivalTest, FilesRenamedDeletedOrReplacedBetweenFindNextAndReadMail)
{
    std::string renamed = box.Deliver("1000000001.M1P1.host", MakeMessage("a@x", "renamed"));
    std::string deleted = box.Deliver("1000000002.M2P1.host", MakeMessage("b@x", "deleted"));
    std::string replaced = box.Deliver("1000000003.M3P1.host", MakeMessage("c@x", "replaced"));
    LHANDLE session = LogOn();
    WalkResult walk = Walk(mapi, session, UNREAD_LONG);
    ASSERT_EQ(3u, walk.ids.size());

    ASSERT_TRUE(
        MoveFileA(renamed.c_str(), (box.Path() + "\\cur\\1000000001.M1P1.host:2,S").c_str()));
    ASSERT_TRUE(DeleteFileA(deleted.c_str()));
    // Replaced the Maildir way: a new file renamed over the old one.
    ASSERT_TRUE(
        WriteWholeFile(box.Path() + "\\tmp\\x", MakeMessage("c@x", "the replacement, longer")));
    ASSERT_TRUE(MoveFileExA((box.Path() + "\\tmp\\x").c_str(), replaced.c_str(),
                            MOVEFILE_REPLACE_EXISTING));

    for (FLAGS flags : {ENVELOPE_PEEK, FLAGS(MAPI_PEEK)}) {
        SCOPED_TRACE(flags);
        ULONG rc = 0;
        lpMapiMessage message = Read(session, walk.ids[0], flags, &rc);
        EXPECT_EQ(SUCCESS_SUCCESS, rc);
        ASSERT_NE(nullptr, message);
        EXPECT_STREQ("renamed", message->lpszSubject);
        EXPECT_EQ(0u, message->flFlags & MAPI_UNREAD) << "read by the other client";
        mapi.FreeBuffer(message);
        message = Read(session, walk.ids[1], flags, &rc);
        EXPECT_EQ(MAPI_E_INVALID_MESSAGE, rc);
        EXPECT_EQ(nullptr, message);
        message = Read(session, walk.ids[2], flags, &rc);
        EXPECT_EQ(SUCCESS_SUCCESS, rc);
        ASSERT_NE(nullptr, message);
        EXPECT_STREQ("the replacement, longer", message->lpszSubject);
        mapi.FreeBuffer(message);
    }
    EXPECT_EQ((std::vector<std::string>{"1000000003.M3P1.host"}),
              Walk(mapi, session, UNREAD_LONG).ids);
}

TEST_F(SurvivalTest, AMaildirWhoseFoldersVanishAndComeBack)
{
    box.Deliver("1000000001.M1P1.host", MakeMessage("a@x", "on the drive"));
    LHANDLE session = LogOn();
    WalkResult walk = Walk(mapi, session, UNREAD_LONG);
    ASSERT_EQ(1u, walk.ids.size());

    // The drive is gone: every call answers, none succeeds with what is not there.
    std::string away = box.Path() + "-away";
    ASSERT_TRUE(MoveFileA(box.Path().c_str(), away.c_str()));
    char id[MAPI_LONG_MSGID_SIZE] = "";
    EXPECT_NE(SUCCESS_SUCCESS, mapi.FindNext(session, 0, nullptr, nullptr, UNREAD_LONG, 0, id));
    ULONG rc = 0;
    lpMapiMessage message = Read(session, walk.ids[0], MAPI_PEEK, &rc);
    EXPECT_NE(SUCCESS_SUCCESS, rc);
    EXPECT_EQ(nullptr, message);
    EXPECT_NE(SUCCESS_SUCCESS,
              mapi.DeleteMail(session, 0, const_cast<LPSTR>(walk.ids[0].c_str()), 0, 0));
    EXPECT_FALSE(FileExists(box.Path())) << "nothing made in its place";

    // Back again: the same session sees the mail.
    ASSERT_TRUE(MoveFileA(away.c_str(), box.Path().c_str()));
    EXPECT_EQ(walk.ids, Walk(mapi, session, UNREAD_LONG).ids);
    EXPECT_EQ("on the drive", SubjectOf(session, walk.ids[0]));
}

TEST_F(SurvivalTest, AMessageOfZeroBytesAndAHeaderBlockOfTenMegabytes)
{
    box.Deliver("1000000001.M1P1.host", "");
    std::string huge = "From: big@x\r\nSubject: huge\r\n";
    while (huge.size() < 10 * 1024 * 1024)
        huge += "X-Filler: " + std::string(990, 'f') + "\r\n";
    box.Deliver("1000000002.M2P1.host", huge + "\r\nBody\r\n");
    box.Deliver("1000000003.M3P1.host", huge); // and one that never ends its header block
    LHANDLE session = LogOn();
    WalkResult walk = Walk(mapi, session, UNREAD_LONG);
    ASSERT_EQ(3u, walk.ids.size());
    for (FLAGS flags : {ENVELOPE_PEEK, FLAGS(MAPI_PEEK)}) {
        SCOPED_TRACE(flags);
        lpMapiMessage message = Read(session, walk.ids[0], flags);
        ASSERT_NE(nullptr, message);
        EXPECT_STREQ("", message->lpszSubject);
        EXPECT_EQ(nullptr, message->lpOriginator);
        EXPECT_EQ(0u, message->nFileCount);
        mapi.FreeBuffer(message);
        for (size_t i = 1; i < 3; ++i) {
            message = Read(session, walk.ids[i], flags);
            ASSERT_NE(nullptr, message);
            EXPECT_STREQ("huge", message->lpszSubject);
            ASSERT_NE(nullptr, message->lpOriginator);
            EXPECT_STREQ("big@x", message->lpOriginator->lpszName);
            mapi.FreeBuffer(message);
        }
    }
}

} // namespace
