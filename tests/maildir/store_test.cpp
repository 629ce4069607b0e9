// MDMAPI32.DLL over real throwaway Maildirs: the walk, reading envelopes and whole messages,
// marking read, deleting into .Trash, sessions, and the envelope index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "header_cases.h"
#include "maildir_fixture.h"

namespace {

const char PROFILE[] = "mdstore-test";
// Identifiers asked for with these flags need a buffer of MAPI_LONG_MSGID_SIZE characters; without
// the long flag the short size applies.
const FLAGS UNREAD_LONG = MAPI_UNREAD_ONLY | MAPI_LONG_MSGID;
const FLAGS ENVELOPE_PEEK = MAPI_ENVELOPE_ONLY | MAPI_PEEK;

// Googletest builds a new fixture object for each test, so the Maildir, the loaded library and the
// session list are not shared between tests.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here leaves SetUp and skips the test body, but TearDown still runs, with
        // an empty session list.
        ASSERT_TRUE(mapi.Load(MdmapiPath())) << MdmapiPath();
        ClearProfiles();
        SetProfile(PROFILE, box.Path());
        DeleteFileA(IndexFileFor(box.Path()).c_str());
    }
    void TearDown() override
    {
        // Ends what a test left open, including after a failed assertion cut it short. This comes
        // before the index is deleted, so no session is still using it.
        for (LHANDLE session : sessions)
            mapi.Logoff(session, 0, 0, 0);
        DeleteFileA(IndexFileFor(box.Path()).c_str());
        ClearProfiles();
    }
    LHANDLE LogOn()
    {
        LHANDLE session = 0;
        EXPECT_EQ(SUCCESS_SUCCESS, LogOnInto(mapi, PROFILE, nullptr, 0, &session, sessions));
        return session;
    }
    void LogOff(LHANDLE session)
    {
        EXPECT_EQ(SUCCESS_SUCCESS, mapi.Logoff(session, 0, 0, 0));
        // Taking the handle out keeps TearDown from ending the session twice; a second Logoff on
        // it would give MAPI_E_INVALID_SESSION.
        sessions.erase(std::remove(sessions.begin(), sessions.end(), session), sessions.end());
    }
    // Reads a message; the test frees it.
    lpMapiMessage Read(LHANDLE session, const std::string &id, FLAGS flags, ULONG *rc = nullptr)
    {
        lpMapiMessage message = nullptr;
        ULONG result = mapi.ReadMail(session, 0, const_cast<LPSTR>(id.c_str()), flags, 0, &message);
        // With rc the caller judges the result itself. Without it a failure is recorded but does
        // not stop the test, so callers check the pointer before using it.
        if (rc != nullptr)
            *rc = result;
        else
            EXPECT_EQ(SUCCESS_SUCCESS, result) << id;
        return message;
    }
    std::string SubjectOf(LHANDLE session, const std::string &id, ULONG *rc)
    {
        // A null rc would make Read expect success. A failed read and an empty subject both come
        // back as "", and rc tells them apart.
        lpMapiMessage message = Read(session, id, ENVELOPE_PEEK, rc);
        // The text belongs to the message block, so it is copied before FreeBuffer releases it. A
        // null message is fine there: FreeBuffer(nullptr) reports success.
        std::string subject =
            message != nullptr && message->lpszSubject ? message->lpszSubject : "";
        mapi.FreeBuffer(message);
        return subject;
    }

    MapiLibrary mapi;
    TempMaildir box;
    std::vector<LHANDLE> sessions;
};

// A message counts as unread when the flags after its separator lack S. Files without flags land
// in new/, the others in cur/, and the walk has to merge both folders into one order.
TEST_F(StoreTest, UnreadSetAndOrderOverNewAndCurWithEverySeparator)
{
    // Delivery times from the names; ties by name; a name without a time sorts by file time.
    box.Deliver("1000000003.M1P1.host", MakeMessage("a@x", "three"));
    box.Deliver("1000000001.M2P1.host", MakeMessage("a@x", "one-b"));
    box.Deliver("1000000002.M3P1.host", MakeMessage("a@x", "two, read"), ":2,S");
    box.Deliver("1000000004.M4P1.host", MakeMessage("a@x", "four"), ":2,");
    box.Deliver("1000000005.M5P1.host", MakeMessage("a@x", "five, read"), ";2,RS");
    box.Deliver("1000000006.M6P1.host", MakeMessage("a@x", "six, flagged"), ";2,F");
    // Shares its time with M2P1, which was delivered earlier. The name breaks the tie, so M0P1 has
    // to come out first.
    box.Deliver("1000000001.M0P1.host", MakeMessage("a@x", "one-a"), "!2,");
    box.Deliver("1000000007.M7P1.host", MakeMessage("a@x", "seven, read"), "!2,ST");
    std::string untimed = box.Deliver("untimed-name", MakeMessage("a@x", "untimed"));
    // Two seconds before the earliest time in a name, 1000000001, so the untimed file must lead
    // the walk.
    TempMaildir::SetWriteTime(untimed, 999999999);
    // Not messages: a dot file, a folder, and what is still being delivered in tmp/.
    box.Deliver(".hidden", MakeMessage("a@x", "hidden"));
    CreateDirectoryA((box.Path() + "\\cur\\subfolder").c_str(), nullptr);
    // If tmp/ were walked, this time would put the file second, right after untimed-name, and both
    // lists below would differ.
    WriteWholeFile(box.Path() + "\\tmp\\1000000000.M9P1.host", "", CREATE_NEW);

    LHANDLE session = LogOn();
    // The identifiers are the names without separator and flags: the file ending in ";2,F" comes
    // back as plain 1000000006.M6P1.host.
    WalkResult unread = Walk(mapi, session, UNREAD_LONG);
    EXPECT_EQ(MAPI_E_NO_MESSAGES, unread.end);
    EXPECT_EQ((std::vector<std::string>{"untimed-name", "1000000001.M0P1.host",
                                        "1000000001.M2P1.host", "1000000003.M1P1.host",
                                        "1000000004.M4P1.host", "1000000006.M6P1.host"}),
              unread.ids);
    WalkResult all = Walk(mapi, session, MAPI_LONG_MSGID);
    EXPECT_EQ(MAPI_E_NO_MESSAGES, all.end);
    EXPECT_EQ((std::vector<std::string>{
                  "untimed-name", "1000000001.M0P1.host", "1000000001.M2P1.host",
                  "1000000002.M3P1.host", "1000000003.M1P1.host", "1000000004.M4P1.host",
                  "1000000005.M5P1.host", "1000000006.M6P1.host", "1000000007.M7P1.host"}),
              all.ids);

    // A read message as the seed of an unread walk still leads on to the next unread one.
    char id[MAPI_LONG_MSGID_SIZE] = "";
    // The seed M3P1 carries S and so is not in the unread set itself. The search has to go on from
    // its place in the full order, which leads to M1P1 at 1000000003.
    EXPECT_EQ(SUCCESS_SUCCESS,
              mapi.FindNext(session, 0, nullptr, const_cast<LPSTR>("1000000002.M3P1.host"),
                            UNREAD_LONG, 0, id));
    EXPECT_STREQ("1000000003.M1P1.host", id);
    // A seed that names no known message is an error; the walk does not quietly start again from
    // the beginning.
    EXPECT_EQ(MAPI_E_INVALID_MESSAGE,
              mapi.FindNext(session, 0, nullptr, const_cast<LPSTR>("1000000099.nowhere"),
                            UNREAD_LONG, 0, id));
    // Another message type finds nothing even though unread mail exists. The empty seed here and
    // the null one below both mean the start of the walk.
    EXPECT_EQ(MAPI_E_NO_MESSAGES, mapi.FindNext(session, 0, const_cast<LPSTR>("IPC.Other"),
                                                const_cast<LPSTR>(""), UNREAD_LONG, 0, id));
    EXPECT_EQ(SUCCESS_SUCCESS, mapi.FindNext(session, 0, const_cast<LPSTR>("IPM.Note"), nullptr,
                                             UNREAD_LONG, 0, id));
    EXPECT_STREQ("untimed-name", id);
}

TEST_F(StoreTest, LongNamesGetAStableShortIdentifierThatWorksEverywhere)
{
    // 16 characters and 200 more make 216, too long for a short identifier but within the long
    // size.
    std::string longName = "1000000001.M1P1." + std::string(200, 'h');
    box.Deliver(longName, MakeMessage("a@x", "long name"));
    LHANDLE session = LogOn();

    char shortId[MAPI_SHORT_MSGID_SIZE + 8];
    // The buffer has 8 bytes more than the call may use. Filling it with X makes a write beyond
    // the short size visible.
    memset(shortId, 'X', sizeof shortId);
    ASSERT_EQ(SUCCESS_SUCCESS,
              mapi.FindNext(session, 0, nullptr, nullptr, MAPI_UNREAD_ONLY, 0, shortId));
    EXPECT_LT(strlen(shortId), static_cast<size_t>(MAPI_SHORT_MSGID_SIZE));
    EXPECT_EQ('X', shortId[MAPI_SHORT_MSGID_SIZE]); // nothing written past the 64 characters
    // A second walk must arrive at the same short form, or an identifier kept by a caller would
    // stop working.
    WalkResult again = Walk(mapi, session, MAPI_UNREAD_ONLY);
    ASSERT_EQ(1u, again.ids.size());
    EXPECT_EQ(shortId, again.ids[0]);

    char longId[MAPI_LONG_MSGID_SIZE];
    ASSERT_EQ(SUCCESS_SUCCESS, mapi.FindNext(session, 0, nullptr, nullptr, UNREAD_LONG, 0, longId));
    EXPECT_EQ(longName, longId);
    ULONG rc = 0;
    // The short form has to lead back to the long file name when reading, and below when it serves
    // as a seed. Nothing follows the only message, hence MAPI_E_NO_MESSAGES.
    EXPECT_EQ("long name", SubjectOf(session, shortId, &rc));
    EXPECT_EQ(SUCCESS_SUCCESS, rc);
    EXPECT_EQ(MAPI_E_NO_MESSAGES,
              mapi.FindNext(session, 0, nullptr, shortId, MAPI_UNREAD_ONLY, 0, longId));
}

TEST_F(StoreTest, MessageMovedFromNewToCurByAnotherClientKeepsItsIdentifier)
{
    box.Deliver("1000000001.M1P1.host", MakeMessage("a@x", "first"));
    std::string moved = box.Deliver("1000000002.M2P1.host", MakeMessage("a@x", "moved"));
    LHANDLE session = LogOn();
    // This walk lets the session see the second message in new/, so the read after the move cannot
    // rely on the path found here.
    WalkResult before = Walk(mapi, session, UNREAD_LONG);
    ASSERT_EQ(2u, before.ids.size());

    // Another mail client notices the message: new/ to cur/, still unread.
    ASSERT_TRUE(MoveFileA(moved.c_str(), (box.Path() + "\\cur\\1000000002.M2P1.host:2,").c_str()));
    ULONG rc = 0;
    EXPECT_EQ("moved", SubjectOf(session, before.ids[1], &rc)); // found in its new place
    EXPECT_EQ(SUCCESS_SUCCESS, rc);
    WalkResult after = Walk(mapi, session, UNREAD_LONG);
    // The identifier leaves out the folder and the flags, so the move changes neither the
    // identifiers nor their order.
    EXPECT_EQ(before.ids, after.ids);
}

TEST_F(StoreTest, FileThatVanishesBetweenFindNextAndReadMailIsACleanError)
{
    std::string file = box.Deliver("1000000001.M1P1.host", MakeMessage("a@x", "gone soon"));
    LHANDLE session = LogOn();
    WalkResult walk = Walk(mapi, session, UNREAD_LONG);
    ASSERT_EQ(1u, walk.ids.size());
    ASSERT_TRUE(DeleteFileA(file.c_str()));

    // An envelope, a whole message with peek and a whole message that would be marked read must
    // fail alike when the file is gone.
    for (FLAGS flags : {ENVELOPE_PEEK, FLAGS(MAPI_PEEK), FLAGS(0)}) {
        // The pointer starts as a value that is not null, so the check below proves that the
        // failing call itself cleared it.
        lpMapiMessage message = reinterpret_cast<lpMapiMessage>(1);
        EXPECT_EQ(
            MAPI_E_INVALID_MESSAGE,
            mapi.ReadMail(session, 0, const_cast<LPSTR>(walk.ids[0].c_str()), flags, 0, &message))
            << flags;
        EXPECT_EQ(nullptr, message);
    }
    EXPECT_EQ(MAPI_E_INVALID_MESSAGE,
              mapi.DeleteMail(session, 0, const_cast<LPSTR>(walk.ids[0].c_str()), 0, 0));
    EXPECT_EQ(MAPI_E_NO_MESSAGES, Walk(mapi, session, UNREAD_LONG).end);
    EXPECT_TRUE(Walk(mapi, session, UNREAD_LONG).ids.empty());
}

TEST_F(StoreTest, PeekLeavesEveryFileAsItWas)
{
    box.Deliver("1000000001.M1P1.host", MakeMessage("a@x", "new one"));
    box.Deliver("1000000002.M2P1.host", MakeMessage("a@x", "cur unread"), ":2,");
    box.Deliver("1000000003.M3P1.host", MakeMessage("a@x", "cur flagged"), ";2,F");
    box.Deliver(
        "1000000004.M4P1.host",
        MakeMessage("a@x", "with attachment",
                    "--b\r\nContent-Type: text/plain\r\n\r\nText\r\n"
                    "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: "
                    "attachment; filename=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                    "AAEC\r\n--b--\r\n",
                    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n"));
    // Taken before logging on, so changes made by the logon or the walk would show as well as
    // those made by the reads.
    std::string before = TreeFingerprint(box.Path());
    LHANDLE session = LogOn();
    WalkResult walk = Walk(mapi, session, UNREAD_LONG);
    ASSERT_EQ(4u, walk.ids.size());
    // Four messages read in three ways make 12 reads. One mode writes attachments out, and the
    // fingerprint shows that they do not land in the Maildir.
    for (const std::string &id : walk.ids)
        for (FLAGS flags :
             {ENVELOPE_PEEK, FLAGS(MAPI_PEEK), FLAGS(MAPI_PEEK | MAPI_SUPPRESS_ATTACH)}) {
            lpMapiMessage message = Read(session, id, flags);
            ASSERT_NE(nullptr, message);
            // Unread must still be set on the second and third read of the same message, which
            // would fail if an earlier peek had marked it.
            EXPECT_EQ(MAPI_UNREAD, message->flFlags & MAPI_UNREAD);
            mapi.FreeBuffer(message);
        }
    EXPECT_EQ(before, TreeFingerprint(box.Path()));
    // The unread walk is repeated because a session could hold a changed state in memory while the
    // files stay the same.
    EXPECT_EQ(walk.ids, Walk(mapi, session, UNREAD_LONG).ids);
}

TEST_F(StoreTest, ReadingWithoutPeekMarksReadTheMaildirWay)
{
    box.Deliver("1000000001.M1P1.host", MakeMessage("a@x", "in new"));
    box.Deliver("1000000002.M2P1.host", MakeMessage("a@x", "flagged"), ";2,F");
    box.Deliver("1000000003.M3P1.host", MakeMessage("a@x", "stays"));
    LHANDLE session = LogOn();
    WalkResult walk = Walk(mapi, session, UNREAD_LONG);
    ASSERT_EQ(3u, walk.ids.size());

    // Asking for the envelope does not by itself keep a message unread; without MAPI_PEEK this
    // read marks it like a whole one.
    lpMapiMessage message = Read(session, walk.ids[0], MAPI_ENVELOPE_ONLY);
    ASSERT_NE(nullptr, message);
    EXPECT_EQ(MAPI_UNREAD, message->flFlags & MAPI_UNREAD); // as it was when read
    mapi.FreeBuffer(message);
    mapi.FreeBuffer(Read(session, walk.ids[1], 0));

    EXPECT_EQ((std::vector<std::string>{"1000000003.M3P1.host"}), FilesIn(box.Path() + "\\new"));
    // The file from new/ moves to cur/ and gains ":2,S". The one already in cur/ keeps its own
    // separator, and S joins F in alphabetical order, so ";2,F" becomes ";2,FS".
    EXPECT_EQ((std::vector<std::string>{"1000000001.M1P1.host:2,S", "1000000002.M2P1.host;2,FS"}),
              FilesIn(box.Path() + "\\cur"));
    EXPECT_EQ((std::vector<std::string>{"1000000003.M3P1.host"}),
              Walk(mapi, session, UNREAD_LONG).ids);
    // Another session sees the same.
    LHANDLE other = LogOn();
    EXPECT_EQ((std::vector<std::string>{"1000000003.M3P1.host"}),
              Walk(mapi, other, UNREAD_LONG).ids);
    // The identifier taken before the rename still finds the file, now under its new name, and the
    // unread flag is clear.
    message = Read(other, walk.ids[0], ENVELOPE_PEEK);
    ASSERT_NE(nullptr, message);
    EXPECT_EQ(0u, message->flFlags & MAPI_UNREAD);
    mapi.FreeBuffer(message);

    // A reader's loop: each unread message read (and so marked) before asking for the next.
    box.Deliver("1000000004.M4P1.host", MakeMessage("a@x", "later"));
    box.Deliver("1000000005.M5P1.host", MakeMessage("a@x", "last"), ":2,");
    std::vector<std::string> read;
    // An empty seed starts the loop at the first unread message, which is M3P1, left over from the
    // steps above.
    char seed[MAPI_LONG_MSGID_SIZE] = "";
    char id[MAPI_LONG_MSGID_SIZE];
    ULONG rc = 0;
    // By the time a seed is used, its message has been read and has left the unread set, so the
    // search must go on from its place. The limit of 10 stops a walk that keeps returning the same
    // message; rc would then be success and fail the check below.
    while ((rc = mapi.FindNext(session, 0, nullptr, seed, UNREAD_LONG, 0, id)) == SUCCESS_SUCCESS &&
           read.size() < 10) {
        read.push_back(id);
        mapi.FreeBuffer(Read(session, id, 0));
        strcpy(seed, id);
    }
    EXPECT_EQ(MAPI_E_NO_MESSAGES, rc);
    EXPECT_EQ((std::vector<std::string>{"1000000003.M3P1.host", "1000000004.M4P1.host",
                                        "1000000005.M5P1.host"}),
              read);
    EXPECT_TRUE(FilesIn(box.Path() + "\\new").empty());
    EXPECT_TRUE(Walk(mapi, session, UNREAD_LONG).ids.empty());
}

TEST_F(StoreTest, EnvelopeAndWholeMessage)
{
    const std::int64_t delivered = 1766230000; // 2025-12-20 11:26:40 UTC
    std::string name = std::to_string(delivered) + ".M1P1.host";
    box.Deliver(
        name,
        MakeMessage("\"Doe, Jo\" <jo@example.org>", "=?UTF-8?Q?Caf=C3=A9?=\r\n and more",
                    "--b\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nThe text.\r\n"
                    "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; "
                    "filename=\"notes.txt\"\r\n\r\nattached words\r\n--b--\r\n",
                    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n"));
    std::string untimed = box.Deliver("no-time-here", MakeMessage("", ""));
    // One hour after the other message, so the two expected dates differ visibly.
    TempMaildir::SetWriteTime(untimed, delivered + 3600);
    LHANDLE session = LogOn();

    // FILETIME counts steps of 100 ns from 1601, so the seconds are multiplied by ten million and
    // the distance from 1601 to 1970 is added: 134107036000000000 here.
    ULONGLONG ticks = static_cast<ULONGLONG>(delivered) * 10000000ULL + 116444736000000000ULL;
    // Builds the expected date text in the zone of the machine, so the test does not depend on
    // where it runs. Seconds are dropped: in UTC the first message gives 2025/12/20 11:26.
    auto localText = [](ULONGLONG t) {
        FILETIME fileTime{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
        SYSTEMTIME utc, local;
        FileTimeToSystemTime(&fileTime, &utc);
        SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
        char text[32];
        snprintf(text, sizeof text, "%04u/%02u/%02u %02u:%02u", local.wYear, local.wMonth,
                 local.wDay, local.wHour, local.wMinute);
        return std::string(text);
    };

    lpMapiMessage message = Read(session, name, ENVELOPE_PEEK);
    ASSERT_NE(nullptr, message);
    char cafe[16] = "";
    // The expected text goes through the ANSI code page of the machine, because the library hands
    // out ANSI strings and the accented letter differs between code pages.
    WideCharToMultiByte(CP_ACP, 0, L"Caf\u00e9 and more", -1, cafe, sizeof cafe, "?", nullptr);
    EXPECT_STREQ(cafe, message->lpszSubject);
    ASSERT_NE(nullptr, message->lpOriginator);
    EXPECT_STREQ("Doe, Jo", message->lpOriginator->lpszName);
    EXPECT_STREQ("jo@example.org", message->lpOriginator->lpszAddress);
    EXPECT_EQ(localText(ticks), message->lpszDateReceived);
    // The envelope already reports the attachment; the text part is not counted.
    EXPECT_EQ(1u, message->nFileCount);
    mapi.FreeBuffer(message);

    message = Read(session, name, MAPI_PEEK);
    ASSERT_NE(nullptr, message);
    EXPECT_STREQ("The text.",
                 message->lpszNoteText); // the CRLF before a boundary is the boundary's
    ASSERT_EQ(1u, message->nFileCount);
    ASSERT_NE(nullptr, message->lpFiles);
    EXPECT_STREQ("notes.txt", message->lpFiles[0].lpszFileName);
    // Copied out of the message block, as the path is needed to read the file and to clean up
    // after it.
    std::string path = message->lpFiles[0].lpszPathName;
    EXPECT_EQ("attached words", ReadWholeFile(path));
    EXPECT_EQ(std::string::npos, path.find(box.Path())); // never inside the Maildir
    // The file goes before its folder, since RemoveDirectoryA removes only an empty one.
    DeleteFileA(path.c_str());
    RemoveDirectoryA(path.substr(0, path.find_last_of('\\')).c_str());
    mapi.FreeBuffer(message);

    // With MAPI_SUPPRESS_ATTACH the attachment is still counted and described, but its path is
    // empty because no file is written.
    message = Read(session, name, MAPI_PEEK | MAPI_SUPPRESS_ATTACH);
    ASSERT_NE(nullptr, message);
    ASSERT_EQ(1u, message->nFileCount);
    EXPECT_STREQ("", message->lpFiles[0].lpszPathName);
    mapi.FreeBuffer(message);

    // No From, no Subject: the fields are empty or absent, never garbage; the file's time.
    message = Read(session, "no-time-here", ENVELOPE_PEEK);
    ASSERT_NE(nullptr, message);
    // The two missing headers are reported differently: the subject is an empty string, the sender
    // a null pointer, so callers must test the pointer first.
    EXPECT_STREQ("", message->lpszSubject);
    EXPECT_EQ(nullptr, message->lpOriginator);
    // An hour is 3600 times ten million ticks, so in UTC this expects 12:26 on the same day.
    EXPECT_EQ(localText(ticks + 3600ULL * 10000000ULL), message->lpszDateReceived);
    EXPECT_EQ(0u, message->nFileCount);
    mapi.FreeBuffer(message);
}

TEST_F(StoreTest, HeaderCasesAsTheCallerSeesThem)
{
    const auto &cases = HEADER_CASES;
    // The number ends the time in the name: 0 gives 1000000000, 1 gives 1000000001. Walk order is
    // then table order, and walk.ids[i] belongs to cases[i].
    int n = 0;
    for (const HeaderCase &c : cases)
        box.Deliver("100000000" + std::to_string(n++) + ".M1P1.host",
                    MakeMessage(c.from, c.subject));
    LHANDLE session = LogOn();
    WalkResult walk = Walk(mapi, session, UNREAD_LONG);
    // Fatal on purpose, because the loop uses positions in the walk as positions in the table.
    ASSERT_EQ(std::size(cases), walk.ids.size());
    for (size_t i = 0; i < walk.ids.size(); ++i) {
        lpMapiMessage message = Read(session, walk.ids[i], ENVELOPE_PEEK);
        ASSERT_NE(nullptr, message);
        // Stops before the name is read through a null pointer; i tells which row of the table
        // failed.
        ASSERT_NE(nullptr, message->lpOriginator) << i;
        EXPECT_EQ(Ansi(cases[i].author), message->lpOriginator->lpszName) << i;
        EXPECT_EQ(Ansi(cases[i].expectedSubject), message->lpszSubject) << i;
        mapi.FreeBuffer(message);
    }
}

TEST_F(StoreTest, AttachmentCountsFromTheEnvelopeAndTheWholeMessage)
{
    const std::string mixed =
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"o\"\r\n";
    const std::string text = "Content-Type: text/plain\r\n\r\nHi\r\n";
    const std::string file = "Content-Type: application/octet-stream\r\nContent-Disposition: "
                             "attachment; filename=\"f.bin\"\r\n\r\nxx\r\n";
    // Each row gives the subject, extra headers, body and expected count. In the nested row one
    // file sits in the outer multipart and one in the inner mixed part, which makes 2; the text
    // and HTML alternatives add nothing. A named inline image counts, and so does a message whose
    // whole body is a named PDF.
    struct Case {
        const char *what;
        std::string extra;
        std::string body;
        ULONG count;
    } cases[] = {
        {"none", "", "Plain.\r\n", 0},
        {"one", mixed, "--o\r\n" + text + "--o\r\n" + file + "--o--\r\n", 1},
        {"nested", mixed,
         "--o\r\nContent-Type: multipart/alternative; boundary=\"i\"\r\n\r\n--i\r\n" + text +
             "--i\r\nContent-Type: text/html\r\n\r\n<p>Hi</p>\r\n--i--\r\n--o\r\n" + file +
             "--o\r\nContent-Type: multipart/mixed; boundary=\"j\"\r\n\r\n--j\r\n" + file +
             "--j--\r\n--o--\r\n",
         2},
        {"inline image with a name",
         "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"o\"\r\n",
         "--o\r\n" + text +
             "--o\r\nContent-Type: image/png; name=\"logo.png\"\r\nContent-Disposition: inline\r\n"
             "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n--o--\r\n",
         1},
        {"the message is the attachment",
         "MIME-Version: 1.0\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n", "%PDF\r\n",
         1},
    };
    int n = 0;
    for (const Case &c : cases)
        box.Deliver("100000000" + std::to_string(n++) + ".M1P1.host",
                    MakeMessage("a@x", c.what, c.body, c.extra));
    LHANDLE session = LogOn();
    WalkResult walk = Walk(mapi, session, UNREAD_LONG);
    ASSERT_EQ(std::size(cases), walk.ids.size());
    // The count comes once from an envelope read and once from a whole read, and both must agree
    // with the table. Suppressing attachments keeps the whole read from leaving files behind.
    for (size_t i = 0; i < walk.ids.size(); ++i)
        for (FLAGS flags : {ENVELOPE_PEEK, FLAGS(MAPI_PEEK | MAPI_SUPPRESS_ATTACH)}) {
            lpMapiMessage message = Read(session, walk.ids[i], flags);
            ASSERT_NE(nullptr, message);
            EXPECT_EQ(cases[i].count, message->nFileCount) << cases[i].what << " " << flags;
            mapi.FreeBuffer(message);
        }
}

TEST_F(StoreTest, AHeaderBlockBeyondTheLimitIsCutNotFollowed)
{
    std::string padding;
    // Each line has 11 + 60 + 2 = 73 bytes, so the loop ends after 1123 lines with 81979 bytes,
    // just over 80 KB. From stands before this block and Subject after it.
    while (padding.size() < 80 * 1024)
        padding += "X-Padding: " + std::string(60, 'p') + "\r\n";
    box.Deliver("1000000001.M1P1.host",
                "From: a@x\r\n" + padding + "Subject: too far\r\n\r\nBody\r\n");
    LHANDLE session = LogOn();
    WalkResult walk = Walk(mapi, session, UNREAD_LONG);
    ASSERT_EQ(1u, walk.ids.size());
    lpMapiMessage message = Read(session, walk.ids[0], ENVELOPE_PEEK);
    ASSERT_NE(nullptr, message);
    // The read succeeds with what was found before the cut: no subject, but the sender from the
    // first line. With no display name, the address serves as the name.
    EXPECT_STREQ("", message->lpszSubject);
    ASSERT_NE(nullptr, message->lpOriginator);
    EXPECT_STREQ("a@x", message->lpOriginator->lpszName);
    mapi.FreeBuffer(message);
}

TEST_F(StoreTest, DeleteMovesIntoTrashUnderTheSameName)
{
    std::string first = box.Deliver("1000000001.M1P1.host", MakeMessage("a@x", "to trash"));
    box.Deliver("1000000002.M2P1.host", MakeMessage("a@x", "read one"), ":2,S");
    box.Deliver("1000000003.M3P1.host", MakeMessage("a@x", "last"));
    // Read before the deletion, to compare with the file that turns up in the trash.
    std::string content = ReadWholeFile(first);
    LHANDLE session = LogOn();
    WalkResult walk = Walk(mapi, session, MAPI_LONG_MSGID);
    ASSERT_EQ(3u, walk.ids.size());

    // The first message lies in new/ and the second in cur/ with flags, so the two calls cover
    // both source folders. The second identifier lacks the ":2,S" that the file name has.
    EXPECT_EQ(SUCCESS_SUCCESS,
              mapi.DeleteMail(session, 0, const_cast<LPSTR>(walk.ids[0].c_str()), 0, 0));
    EXPECT_EQ(SUCCESS_SUCCESS,
              mapi.DeleteMail(session, 0, const_cast<LPSTR>(walk.ids[1].c_str()), 0, 0));
    std::string trash = box.Path() + "\\.Trash";
    // The trash did not exist before. It must be made with the three folders of a Maildir,
    // including tmp, which receives nothing here.
    for (const char *sub : {"\\cur", "\\new", "\\tmp"})
        EXPECT_TRUE(FileExists(trash + sub)) << sub;
    EXPECT_EQ(content, ReadWholeFile(trash + "\\new\\1000000001.M1P1.host"));
    EXPECT_TRUE(FileExists(trash + "\\cur\\1000000002.M2P1.host:2,S"));
    EXPECT_EQ((std::vector<std::string>{"1000000003.M3P1.host"}), FilesIn(box.Path() + "\\new"));
    EXPECT_TRUE(FilesIn(box.Path() + "\\cur").empty());

    // A deleted message's id still serves as a seed; it is gone from walks and reads.
    char id[MAPI_LONG_MSGID_SIZE] = "";
    // The message after the seed was deleted too, so the search has to pass over it and reach
    // M3P1. An identifier the session never saw is refused as a seed instead.
    EXPECT_EQ(SUCCESS_SUCCESS,
              mapi.FindNext(session, 0, nullptr, const_cast<LPSTR>(walk.ids[0].c_str()),
                            MAPI_LONG_MSGID, 0, id));
    EXPECT_STREQ("1000000003.M3P1.host", id);
    ULONG rc = 0;
    // The subject does not matter here; the call is made for its result code.
    SubjectOf(session, walk.ids[0], &rc);
    EXPECT_EQ(MAPI_E_INVALID_MESSAGE, rc);
    // Deleting again fails in the same way as deleting a name that never existed, and the walk
    // below shows that the remaining message was not touched.
    EXPECT_EQ(MAPI_E_INVALID_MESSAGE,
              mapi.DeleteMail(session, 0, const_cast<LPSTR>(walk.ids[0].c_str()), 0, 0));
    EXPECT_EQ(MAPI_E_INVALID_MESSAGE,
              mapi.DeleteMail(session, 0, const_cast<LPSTR>("1000000099.nowhere"), 0, 0));
    EXPECT_EQ((std::vector<std::string>{"1000000003.M3P1.host"}),
              Walk(mapi, session, MAPI_LONG_MSGID).ids);
}

TEST_F(StoreTest, BadSessionHandlesAndUnsupportedCalls)
{
    box.Deliver("1000000001.M1P1.host", MakeMessage("a@x", "x"));
    LHANDLE session = LogOn();
    LogOff(session);
    char id[MAPI_LONG_MSGID_SIZE] = "";
    lpMapiMessage message = nullptr;
    // Three kinds of bad handle: zero, a made-up number, and one that was valid until the LogOff
    // above.
    for (LHANDLE bad : {LHANDLE(0), LHANDLE(12345), session}) {
        EXPECT_EQ(MAPI_E_INVALID_SESSION,
                  mapi.FindNext(bad, 0, nullptr, nullptr, UNREAD_LONG, 0, id));
        EXPECT_EQ(MAPI_E_INVALID_SESSION,
                  mapi.ReadMail(bad, 0, const_cast<LPSTR>("1000000001.M1P1.host"), ENVELOPE_PEEK, 0,
                                &message));
        EXPECT_EQ(MAPI_E_INVALID_SESSION,
                  mapi.DeleteMail(bad, 0, const_cast<LPSTR>("1000000001.M1P1.host"), 0, 0));
        EXPECT_EQ(MAPI_E_INVALID_SESSION, mapi.Logoff(bad, 0, 0, 0));
    }
    // DeleteMail was called with a real identifier and bad handles, so the file must still be in
    // its place.
    EXPECT_TRUE(FileExists(box.Path() + "\\new\\1000000001.M1P1.host"));

    // Two sessions are independent: ending one leaves the other working.
    LHANDLE a = LogOn();
    LHANDLE b = LogOn();
    EXPECT_NE(a, b);
    LogOff(a);
    EXPECT_EQ(1u, Walk(mapi, b, UNREAD_LONG).ids.size());

    // Calls for sending, saving and addresses answer MAPI_E_NOT_SUPPORTED even with null
    // arguments. The first takes no session; the others get a valid one, so the handle is not the
    // reason for the refusal.
    EXPECT_EQ(MAPI_E_NOT_SUPPORTED, mapi.SendDocuments(0, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(MAPI_E_NOT_SUPPORTED, mapi.SaveMail(b, 0, nullptr, 0, 0, id));
    EXPECT_EQ(MAPI_E_NOT_SUPPORTED,
              mapi.Address(b, 0, nullptr, 0, nullptr, 0, nullptr, 0, 0, nullptr, nullptr));
    EXPECT_EQ(MAPI_E_NOT_SUPPORTED, mapi.Details(b, 0, nullptr, 0, 0));
    EXPECT_EQ(MAPI_E_NOT_SUPPORTED, mapi.ResolveName(b, 0, nullptr, 0, 0, nullptr));
    EXPECT_EQ(SUCCESS_SUCCESS, mapi.FreeBuffer(nullptr));
    lpMapiMessage read = nullptr;
    ASSERT_EQ(SUCCESS_SUCCESS, mapi.ReadMail(b, 0, const_cast<LPSTR>("1000000001.M1P1.host"),
                                             ENVELOPE_PEEK, 0, &read));
    EXPECT_EQ(SUCCESS_SUCCESS, mapi.FreeBuffer(read));
    // The pointer is stale by now, so the library has to recognise it without relying on the
    // memory behind it.
    EXPECT_EQ(MAPI_E_FAILURE, mapi.FreeBuffer(read)); // a second free is refused
}

TEST_F(StoreTest, EnvelopeIndexServesLaterSessionsAndIsRebuiltAfterDamage)
{
    std::vector<std::string> files = {
        box.Deliver("1000000001.M1P1.host", MakeMessage("Ann <ann@x>", "first")),
        box.Deliver("1000000002.M2P1.host", MakeMessage("bob@x", "second"), ":2,")};
    std::string index = IndexFileFor(box.Path());

    LHANDLE session = LogOn();
    WalkResult walk = Walk(mapi, session, UNREAD_LONG);
    ASSERT_EQ(2u, walk.ids.size());
    ULONG rc = 0;
    // Reading both envelopes gives the index something to keep; the session is then ended before
    // the file is examined.
    EXPECT_EQ("first", SubjectOf(session, walk.ids[0], &rc));
    EXPECT_EQ("second", SubjectOf(session, walk.ids[1], &rc));
    LogOff(session);
    ASSERT_TRUE(FileExists(index)) << index;
    EXPECT_EQ("MDIX", ReadWholeFile(index).substr(0, 4));
    // The index has to live outside the Maildir, where other mail clients would come across it.
    EXPECT_EQ(std::string::npos, TreeFingerprint(box.Path()).find("index-"));

    {
        // A new session answers envelopes without opening the message files.
        ExclusiveLocks locks(files);
        ASSERT_TRUE(locks.AllHeld());
        session = LogOn();
        EXPECT_EQ(walk.ids, Walk(mapi, session, UNREAD_LONG).ids);
        EXPECT_EQ("first", SubjectOf(session, walk.ids[0], &rc));
        EXPECT_EQ(SUCCESS_SUCCESS, rc);
        EXPECT_EQ("second", SubjectOf(session, walk.ids[1], &rc));
        EXPECT_EQ(SUCCESS_SUCCESS, rc);
        // A whole message needs the file.
        Read(session, walk.ids[0], MAPI_PEEK, &rc);
        EXPECT_EQ(MAPI_E_MESSAGE_IN_USE, rc);
        LogOff(session);
    }

    // Damage one byte in the middle: the index is not trusted, and written anew.
    std::string damaged = ReadWholeFile(index);
    // XOR with a nonzero value is certain to change the byte, whatever it was.
    damaged[damaged.size() / 2] ^= 0x5A;
    WriteWholeFile(index, damaged);
    {
        // With the files locked, an envelope from the damaged index would show up as a success.
        // The error proves that the index was dropped and the file was tried instead.
        ExclusiveLocks locks(files);
        session = LogOn();
        Walk(mapi, session, UNREAD_LONG);
        SubjectOf(session, walk.ids[0], &rc);
        EXPECT_EQ(MAPI_E_MESSAGE_IN_USE, rc); // had to open the file
        LogOff(session);
    }
    // The files are free again, so both envelopes are parsed afresh, and after this session the
    // index must differ from the damaged one.
    session = LogOn();
    Walk(mapi, session, UNREAD_LONG);
    EXPECT_EQ("first", SubjectOf(session, walk.ids[0], &rc));
    EXPECT_EQ("second", SubjectOf(session, walk.ids[1], &rc));
    LogOff(session);
    EXPECT_NE(damaged, ReadWholeFile(index));
    {
        // The same lock test as before the damage, now showing that the rebuilt index really
        // serves envelopes.
        ExclusiveLocks locks(files);
        session = LogOn();
        Walk(mapi, session, UNREAD_LONG);
        EXPECT_EQ("second", SubjectOf(session, walk.ids[1], &rc));
        EXPECT_EQ(SUCCESS_SUCCESS, rc);
        LogOff(session);
    }

    // A truncated or emptied index is no index either.
    for (size_t keep : {size_t(0), size_t(10), size_t(30)}) {
        // Read again in each pass, so the cut is made in the index that the previous pass rebuilt.
        std::string whole = ReadWholeFile(index);
        WriteWholeFile(index, whole.substr(0, keep));
        session = LogOn();
        Walk(mapi, session, UNREAD_LONG);
        EXPECT_EQ("first", SubjectOf(session, walk.ids[0], &rc)) << keep;
        EXPECT_EQ("second", SubjectOf(session, walk.ids[1], &rc)) << keep;
        LogOff(session);
        // Written anew: a later session answers from it without opening the files. (Not
        // byte for byte the old one: it may now also keep the folder listings.)
        EXPECT_EQ("MDIX", ReadWholeFile(index).substr(0, 4)) << keep;
        // Held until the end of the pass and released before the next one, which has to open the
        // message files again.
        ExclusiveLocks locks(files);
        session = LogOn();
        Walk(mapi, session, UNREAD_LONG);
        EXPECT_EQ("second", SubjectOf(session, walk.ids[1], &rc)) << keep;
        EXPECT_EQ(SUCCESS_SUCCESS, rc) << keep;
        LogOff(session);
    }
}

TEST_F(StoreTest, ChangedFileIsParsedAgainAndNewMailIsSeenAtTheNextWalk)
{
    std::string file = box.Deliver("1000000001.M1P1.host", MakeMessage("a@x", "before"));
    LHANDLE session = LogOn();
    WalkResult walk = Walk(mapi, session, UNREAD_LONG);
    ULONG rc = 0;
    // This makes the session keep an envelope for the file, which the rewrite below has to
    // invalidate while the same session stays open.
    EXPECT_EQ("before", SubjectOf(session, walk.ids[0], &rc));

    // Rewritten in place with another size and time: the kept envelope no longer fits it.
    WriteWholeFile(file, MakeMessage("a@x", "after, longer"));
    // The new file time is later than the second message's 1000000002, yet this one stays first,
    // because a time in the name goes before the file time.
    TempMaildir::SetWriteTime(file, 1000000500);
    box.Deliver("1000000002.M2P1.host", MakeMessage("a@x", "newcomer"));

    walk = Walk(mapi, session, UNREAD_LONG);
    ASSERT_EQ(2u, walk.ids.size());
    EXPECT_EQ("after, longer", SubjectOf(session, walk.ids[0], &rc));
    EXPECT_EQ("newcomer", SubjectOf(session, walk.ids[1], &rc));
}

// Envelopes kept from one walk are found for their own messages at the next, after mail came
// before them and one went away: every message is at another place in a walk of the same
// length, and of the same size and time as the one there before.
TEST_F(StoreTest, KeptEnvelopesStayWithTheirMessagesWhenTheWalkChanges)
{
    // Equal file times and subjects of two characters make the files alike in time and size. An
    // envelope attached to the wrong message would be noticed only by its subject.
    auto deliver = [&](const char *name, const char *subject) {
        std::string file = box.Deliver(name, MakeMessage("a@x", subject));
        TempMaildir::SetWriteTime(file, 1000000000);
        return file;
    };
    LHANDLE session = LogOn();
    // The first pass may have to parse files, while the second can answer from what was kept; both
    // must give the same subjects. The lambda returns nothing, as ASSERT_EQ requires, so a fatal
    // failure leaves the lambda but not the test.
    auto expectWalk = [&](const std::vector<std::string> &subjects) {
        for (int pass = 0; pass < 2; ++pass) {
            WalkResult walk = Walk(mapi, session, UNREAD_LONG);
            ASSERT_EQ(subjects.size(), walk.ids.size());
            for (size_t i = 0; i < walk.ids.size(); ++i) {
                ULONG rc = 0;
                EXPECT_EQ(subjects[i], SubjectOf(session, walk.ids[i], &rc)) << walk.ids[i];
                EXPECT_EQ(SUCCESS_SUCCESS, rc);
            }
        }
    };
    deliver("1000000020.M2P1.host", "s2");
    std::string s4 = deliver("1000000040.M4P1.host", "s4");
    deliver("1000000060.M6P1.host", "s6");
    expectWalk({"s2", "s4", "s6"});

    // The walk again has three messages, but s1 now holds place 0 and s2 has moved from 0 to 1.
    // Envelopes matched by place would give s1 the subject "s2".
    deliver("1000000010.M1P1.host", "s1");
    ASSERT_TRUE(DeleteFileA(s4.c_str()));
    expectWalk({"s1", "s2", "s6"});

    // Now the walk grows: s3 takes place 2 and s6 moves on to 3.
    deliver("1000000030.M3P1.host", "s3");
    expectWalk({"s1", "s2", "s3", "s6"});
}

TEST_F(StoreTest, LaterSessionSeesWhatChangedInTheFoldersSinceTheLastOne)
{
    std::string read = box.Deliver("1000000001.M1P1.host", MakeMessage("a@x", "to be read"));
    box.Deliver("1000000002.M2P1.host", MakeMessage("b@x", "stays unread"));
    box.Deliver("1000000003.M3P1.host", MakeMessage("c@x", "seen in cur"), ":2,");
    Sleep(300); // listings taken right after a change are not kept; this one is
    LHANDLE session = LogOn();
    ASSERT_EQ(3u, Walk(mapi, session, UNREAD_LONG).ids.size());
    LogOff(session);
    // The folders are as the last session left them, so a listing kept from then has to give the
    // same three messages.
    session = LogOn();
    EXPECT_EQ(3u, Walk(mapi, session, UNREAD_LONG).ids.size()) << "nothing changed";
    LogOff(session);

    // Between sessions another client reads one message and new mail arrives.
    std::string cur = box.Path() + "\\cur\\1000000001.M1P1.host:2,S";
    // The move changes new/ and cur/ at once, so a listing kept for either folder is out of date.
    // The S flag takes the message out of the unread set.
    ASSERT_TRUE(MoveFileA(read.c_str(), cur.c_str()));
    box.Deliver("1000000004.M4P1.host", MakeMessage("d@x", "newcomer"));
    session = LogOn();
    WalkResult walk = Walk(mapi, session, UNREAD_LONG);
    // One message left and one came, so the count is 3 as before and proves little. The subjects
    // below show whether the right three were found.
    ASSERT_EQ(3u, walk.ids.size());
    ULONG rc = 0;
    std::vector<std::string> subjects;
    for (const std::string &id : walk.ids)
        subjects.push_back(SubjectOf(session, id, &rc));
    EXPECT_EQ((std::vector<std::string>{"stays unread", "seen in cur", "newcomer"}), subjects);
    LogOff(session);
}

} // namespace
