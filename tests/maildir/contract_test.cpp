// What other Simple MAPI programs may rely on when they read whole messages: the recipients,
// the text as a file when asked, attachments of any names, and temporary files that do not
// outlive the session that made them.
#include <cstdio>
#include <set>

#include "session_fixture.h"

namespace {

using ContractTest = SessionTest;

// The boundary b has to agree with the delimiters written by hand below: "--b" opens a part and
// "--b--" closes the message.
const std::string MIXED = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n";

// Gives one attachment with its opening delimiter. The line break after the text belongs to the
// delimiter that follows, so "attached" is read back without one. The caller therefore has to put
// another part or "--b--" behind it. The name goes between quotes unescaped and must hold no quote
// or backslash.
std::string Part(const std::string &name, const std::string &text)
{
    return "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"" +
           name + "\"\r\n\r\n" + text + "\r\n";
}

// A path without a backslash comes back whole, since npos is then the length.
std::string FolderOf(const std::string &path) { return path.substr(0, path.find_last_of('\\')); }

TEST_F(ContractTest, AWholeReadGivesTheRecipientsOfToAndCc)
{
    box.Deliver(
        "1000000001.M1P1.host",
        "From: Ann <ann@x>\r\nTo: \"Doe, Jo\" <jo@x>, bob@y\r\nCc: =?UTF-8?Q?Z=C3=A9?= <ze@z>\r\n"
        "Subject: s\r\n\r\nText\r\n");
    LHANDLE session = LogOn();
    // The second round shows that leaving out attachments does not leave out the recipients.
    for (FLAGS flags : {FLAGS(MAPI_PEEK), FLAGS(MAPI_PEEK | MAPI_SUPPRESS_ATTACH)}) {
        lpMapiMessage message = Read(session, "1000000001.M1P1.host", flags);
        ASSERT_NE(nullptr, message);
        ASSERT_EQ(3u, message->nRecipCount);
        ASSERT_NE(nullptr, message->lpRecips);
        // The comma inside the quotes must not split the first recipient, and a bare address
        // serves as its own name. The encoded C3 A9 is one character in UTF-8 and becomes the
        // single byte E9 in an ANSI code page such as 1252.
        struct {
            ULONG recipClass;
            const char *name, *address;
        } want[] = {
            {MAPI_TO, "Doe, Jo", "jo@x"}, {MAPI_TO, "bob@y", "bob@y"}, {MAPI_CC, "Z\xE9", "ze@z"}};
        for (ULONG i = 0; i < 3; ++i) {
            EXPECT_EQ(want[i].recipClass, message->lpRecips[i].ulRecipClass) << i;
            EXPECT_STREQ(want[i].name, message->lpRecips[i].lpszName) << i;
            EXPECT_STREQ(want[i].address, message->lpRecips[i].lpszAddress) << i;
        }
        ASSERT_NE(nullptr, message->lpOriginator);
        EXPECT_STREQ("Ann", message->lpOriginator->lpszName);
        mapi.FreeBuffer(message);
    }
}

TEST_F(ContractTest, BodyAsFileIsTheFirstAttachment)
{
    box.Deliver("1000000001.M1P1.host",
                MakeMessage("a@x", "s",
                            "--b\r\nContent-Type: text/plain\r\n\r\nThe text.\r\n" +
                                Part("notes.txt", "attached") + "--b--\r\n",
                            MIXED));
    LHANDLE session = LogOn();
    lpMapiMessage message = Read(session, "1000000001.M1P1.host", MAPI_PEEK | MAPI_BODY_AS_FILE);
    ASSERT_NE(nullptr, message);
    // The text takes the first place, so notes.txt moves to index 1.
    ASSERT_EQ(2u, message->nFileCount);
    EXPECT_TRUE(message->lpszNoteText == nullptr || *message->lpszNoteText == '\0');
    EXPECT_EQ("The text.", ReadWholeFile(message->lpFiles[0].lpszPathName));
    EXPECT_EQ("attached", ReadWholeFile(message->lpFiles[1].lpszPathName));
    EXPECT_STREQ("notes.txt", message->lpFiles[1].lpszFileName);
    mapi.FreeBuffer(message);

    message =
        Read(session, "1000000001.M1P1.host", MAPI_PEEK | MAPI_BODY_AS_FILE | MAPI_SUPPRESS_ATTACH);
    ASSERT_NE(nullptr, message);
    // Suppressing attachments leaves the count at two, but just the file with the text is opened
    // here.
    ASSERT_EQ(2u, message->nFileCount);
    EXPECT_EQ("The text.", ReadWholeFile(message->lpFiles[0].lpszPathName));
    mapi.FreeBuffer(message);
}

TEST_F(ContractTest, ManyAttachmentsOfOneNameReadFine)
{
    std::string body = "--b\r\nContent-Type: text/plain\r\n\r\nText\r\n";
    const int count = 150;
    // Even numbers give SAME.TXT and odd ones same.txt, which are one name to a file system that
    // ignores case.
    for (int i = 0; i < count; ++i)
        body += Part(i % 2 ? "same.txt" : "SAME.TXT", "copy " + std::to_string(i));
    box.Deliver("1000000001.M1P1.host", MakeMessage("a@x", "many", body + "--b--\r\n", MIXED));
    LHANDLE session = LogOn();
    // The second reading comes in the same session, when files of the first may still occupy their
    // names.
    for (int attempt = 0; attempt < 2; ++attempt) {
        lpMapiMessage message = Read(session, "1000000001.M1P1.host", MAPI_PEEK);
        ASSERT_NE(nullptr, message);
        ASSERT_EQ(static_cast<ULONG>(count), message->nFileCount);
        std::set<std::string> paths;
        for (int i = 0; i < count; ++i) {
            paths.insert(message->lpFiles[i].lpszPathName);
            // The files are compared after the whole message has been read, so a copy written over
            // an earlier one would show the wrong number here.
            EXPECT_EQ("copy " + std::to_string(i), ReadWholeFile(message->lpFiles[i].lpszPathName))
                << i;
        }
        EXPECT_EQ(static_cast<size_t>(count), paths.size());
        mapi.FreeBuffer(message);
    }
}

TEST_F(ContractTest, TemporaryFoldersGoAtLogoffAndThoseOfEndedProcessesAtLogon)
{
    // Left by processes that no longer run, and one of a process that does (this one).
    std::string temp = TempFolder();
    // The first number is the process id. This one fits a DWORD and is taken to belong to no
    // running process.
    std::string stale = temp + "MDMAPI-4000000000-7";
    std::string live = temp + "MDMAPI-" + std::to_string(GetCurrentProcessId()) + "-999999";
    // With no process number in its name, this folder cannot be tied to an ended process and has
    // to stay.
    std::string foreign = temp + "MDMAPI-notours";
    for (const std::string &folder : {stale, live, foreign}) {
        CreateDirectoryA(folder.c_str(), nullptr);
        ASSERT_TRUE(WriteWholeFile(folder + "\\left.txt", "left behind")) << folder;
    }
    box.Deliver(
        "1000000001.M1P1.host",
        MakeMessage("a@x", "s", Part("a.txt", "one") + Part("b.txt", "two") + "--b--\r\n", MIXED));
    LHANDLE session = LogOn();
    EXPECT_FALSE(FileExists(stale)) << "a process that ended cleans up no more";
    EXPECT_TRUE(FileExists(live + "\\left.txt"));
    EXPECT_TRUE(FileExists(foreign + "\\left.txt"));

    std::vector<std::string> folders;
    for (int i = 0; i < 2; ++i) {
        lpMapiMessage message = Read(session, "1000000001.M1P1.host", MAPI_PEEK);
        ASSERT_NE(nullptr, message);
        ASSERT_EQ(2u, message->nFileCount);
        EXPECT_EQ("one", ReadWholeFile(message->lpFiles[0].lpszPathName));
        // The path is copied before FreeBuffer, because the string belongs to the message.
        folders.push_back(FolderOf(message->lpFiles[0].lpszPathName));
        mapi.FreeBuffer(message);
    }
    // The second session opens before the first one ends, so that the logoff below has files of
    // another session to spare.
    LHANDLE other = LogOn();
    lpMapiMessage kept = Read(other, "1000000001.M1P1.host", MAPI_PEEK);
    ASSERT_NE(nullptr, kept);
    std::string otherFile = kept->lpFiles[0].lpszPathName;
    mapi.FreeBuffer(kept);

    LogOff(session);
    for (const std::string &folder : folders)
        EXPECT_FALSE(FileExists(folder)) << folder;
    EXPECT_EQ("one", ReadWholeFile(otherFile)) << "another session's files stay until its logoff";
    LogOff(other);
    EXPECT_FALSE(FileExists(FolderOf(otherFile)));
    // The library has to leave these two folders alone, so the test removes them itself.
    DeleteTree(live);
    DeleteTree(foreign);
}

} // namespace
