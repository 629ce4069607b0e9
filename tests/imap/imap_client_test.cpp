// The IMAP client against a real Dovecot: logging in over TLS, STARTTLS and plain; the walk of
// unseen messages, PEEK leaving every flag as it was, Trash with and without MOVE, Sent, IDLE;
// and against the scripted server: what goes on the wire, and servers that misbehave.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "build_paths.h"
#include "file_helpers.h"
#include "imap_fixture.h"

namespace {

// Exercises the IMAP client from two sides. Against Dovecot, tests put files into alice's Maildir,
// act through the client, and often check the result in the files' names and places instead of
// trusting the client's own answer. Against the scripted server, the user name picks how the
// server behaves, and its log shows what was sent. A session goes from open to select to search,
// fetch or IDLE, and ends with a logout. The mailbox and the log are shared by the tests, so these
// cannot run side by side.
std::string Message(const std::string &subject, const std::string &id,
                    const std::string &extraHeaders = "", const std::string &body = "Hello.\r\n")
{
    return "From: Jo Sender <jo@example.org>\r\nTo: alice@example.org\r\nSubject: " + subject +
           "\r\nMessage-ID: <" + id + "@test>\r\nDate: Mon, 21 Dec 2026 10:00:00 +0000\r\n" +
           extraHeaders + "\r\n" + body;
}

// The boundary named here has to match the "--b" lines of the body below.
const char MULTIPART_HEADERS[] =
    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n";
// Three parts, two of them attachments: the PDF, which has a file name, and the image, which has a
// disposition but no name. The text part does not count, so the unseen walk expects 2.
const char MULTIPART_BODY[] =
    "--b\r\nContent-Type: text/plain\r\n\r\nSee the files.\r\n"
    "--b\r\nContent-Type: application/pdf; name=\"a.pdf\"\r\nContent-Disposition: attachment; "
    "filename=\"a.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERg==\r\n"
    "--b\r\nContent-Type: image/png\r\nContent-Disposition: attachment\r\n\r\nxx\r\n--b--\r\n";

// Sets the file's times, which Dovecot takes as the message's INTERNALDATE.
void SetDeliveryTime(const std::string &path, std::int64_t utc)
{
    HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    // A failed assertion in a helper leaves the helper, not the test that called it; the test then
    // goes on with the file's old time.
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // FILETIME counts steps of 100 ns from 1601, Unix time counts seconds from 1970. So 1766300000
    // becomes 17663000000000000 and, with the offset between the two epochs, 134107736000000000.
    ULONGLONG t = static_cast<ULONGLONG>(utc) * 10000000ULL + 116444736000000000ULL;
    FILETIME ft = {static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
    SetFileTime(h, nullptr, &ft, &ft);
    CloseHandle(h);
}

// The messages of one of alice's folders whose text holds marker.
int CountWithMarker(const char *folder, const std::string &marker)
{
    // Looks in both cur and new, since the server may move a message from one to the other at any
    // time. A file counts once however often it holds the marker. The markers get into the text
    // through the id given to Message, which ends up in the Message-ID header.
    int count = 0;
    for (const char *sub : {"\\cur", "\\new"}) {
        std::string dir = AliceFolder(folder) + sub;
        for (const std::string &name : FilesIn(dir))
            if (ReadWholeFile(dir + "\\" + name).find(marker) != std::string::npos)
                ++count;
    }
    return count;
}

// Gives a test an emptied mailbox and a session that is logged in but has nothing selected, so
// that a test can deliver its mail first and select afterwards.
class ImapAlice : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearAlice();
        ImapAccount account = TestAccount(ImapSecurity::Tls, "alice", "secret");
        ASSERT_TRUE(ImapOpen(client, account)) << client.detail;
    }
    // Runs even when SetUp failed, so the logout also has to cope with a client that never got its
    // session.
    void TearDown() override { ImapLogout(client); }

    void Select() { ASSERT_TRUE(ImapSelect(client, "INBOX", false)) << client.detail; }

    // Collects the envelopes in the order the client hands them over; the tests then match them to
    // the UIDs by index. It returns a value, so it must use EXPECT: ASSERT compiles only in
    // functions returning void.
    std::vector<ImapEnvelope> Envelopes(const std::vector<std::uint32_t> &uids)
    {
        std::vector<ImapEnvelope> all;
        EXPECT_TRUE(ImapFetchEnvelopes(client, uids, [&](ImapEnvelope &&e) {
            all.push_back(std::move(e));
        })) << client.detail;
        return all;
    }

    ImapClient client;
};

TEST(ImapLogin, EverySecurity)
{
    struct Case {
        ImapSecurity security;
        const char *what;
    } cases[] = {{ImapSecurity::Tls, "implicit TLS"},
                 {ImapSecurity::StartTls, "STARTTLS"},
                 {ImapSecurity::None, "plain"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ImapClient client;
        ASSERT_TRUE(ImapOpen(client, TestAccount(c.security, "alice", "secret"))) << client.detail;
        EXPECT_TRUE(client.loggedIn);
        // STARTTLS begins in plain text, so this shows that the connection really was upgraded
        // before the login was reported as done.
        EXPECT_EQ(client.net.tls, c.security != ImapSecurity::None);
        EXPECT_TRUE(ImapHas(client, "IDLE"));
        ASSERT_TRUE(ImapSelect(client, "INBOX", true)) << client.detail;
        EXPECT_NE(client.mailbox.uidValidity, 0u);
        ImapLogout(client);
        EXPECT_EQ(client.net.s, INVALID_SOCKET);
    }
}

TEST(ImapLogin, PasswordWithQuoteAndBackslash)
{
    // The password is pa"ss\word. Both special characters need escaping inside an IMAP quoted
    // string, or the server would read another password or a broken command.
    ImapClient client;
    EXPECT_TRUE(ImapOpen(client, TestAccount(ImapSecurity::StartTls, "quote", "pa\"ss\\word")))
        << client.detail;
    ImapLogout(client);
}

TEST(ImapLogin, WrongPasswordFailsOnce)
{
    ImapClient client;
    EXPECT_FALSE(ImapOpen(client, TestAccount(ImapSecurity::Tls, "alice", "not-the-Secret")));
    EXPECT_EQ(client.failure, ImapFailure::Login);
    EXPECT_FALSE(client.loggedIn);
    EXPECT_NE(strstr(client.detail, "refused the user name or password"), nullptr) << client.detail;
    // The detail text is meant for people to read, so it must not repeat the password that was
    // tried.
    EXPECT_EQ(strstr(client.detail, "not-the-Secret"), nullptr);
    EXPECT_EQ(client.net.s, INVALID_SOCKET);
}

TEST(ImapLogin, CertificateRefusedWithTheReason)
{
    ImapClient client;
    // The null in place of the default last argument leaves the account without a pinned
    // certificate, so the server's certificate has to stand on its own and is refused.
    EXPECT_FALSE(ImapOpen(client, TestAccount(ImapSecurity::Tls, "alice", "secret", nullptr)));
    EXPECT_EQ(client.failure, ImapFailure::Certificate);
    EXPECT_EQ(client.netStatus, NetStatus::CertUntrusted);
    EXPECT_STREQ(client.detail, NetStatusText(NetStatus::CertUntrusted));
    // STARTTLS is checked the same way.
    std::string wrongPin = CertificateSha256Of("bad");
    // The same client is opened again after its failure, so an open may not depend on what the
    // last one left behind. A wrong pin gets a status of its own, apart from an untrusted
    // certificate.
    EXPECT_FALSE(
        ImapOpen(client, TestAccount(ImapSecurity::StartTls, "alice", "secret", wrongPin.c_str())));
    EXPECT_EQ(client.netStatus, NetStatus::CertPinMismatch);
}

TEST(ImapLogin, SilentServerTimesOut)
{
    ImapAccount account = TestAccount(ImapSecurity::None, "alice", "secret");
    account.port = ServerPort("silent");
    // In IMAP the server speaks first, so a client on a plain connection waits for a greeting that
    // does not come. One second keeps the test short.
    account.timeoutMs = 1000;
    ImapClient client;
    EXPECT_FALSE(ImapOpen(client, account));
    EXPECT_EQ(client.failure, ImapFailure::Network);
    EXPECT_EQ(client.netStatus, NetStatus::Timeout);
}

TEST_F(ImapAlice, UnseenWalkWithPeek)
{
    std::string a = DeliverToAlice("1766300000.M1P1.qb-a", Message("First", "a"));
    std::string b =
        DeliverToAlice("1766300001.M1P1.qb-b", Message("=?utf-8?q?Gr=C3=BC=C3=9Fe?=", "b",
                                                       MULTIPART_HEADERS, MULTIPART_BODY));
    DeliverToAlice("1766300002.M1P1.qb-c", Message("Third", "c"));
    // Set before Select, so the times are in place when the session first looks at the messages.
    // The third message keeps its own time, and nothing below checks it.
    SetDeliveryTime(a, 1766300000);
    SetDeliveryTime(b, 1766300001);
    Select();
    std::vector<std::uint32_t> unseen;
    ASSERT_TRUE(ImapSearchUnseen(client, &unseen)) << client.detail;
    ASSERT_EQ(unseen.size(), 3u);
    // The UIDs come in ascending order, which here is the order of delivery; the indexes used
    // below rest on that.
    EXPECT_LT(unseen[0], unseen[1]);

    std::vector<ImapEnvelope> envelopes = Envelopes(unseen);
    ASSERT_EQ(envelopes.size(), 3u);
    EXPECT_NE(envelopes[0].headers.find("Subject: First"), std::string::npos);
    EXPECT_NE(envelopes[0].headers.find("From: Jo Sender"), std::string::npos);
    EXPECT_EQ(envelopes[0].headers.find("To:"), std::string::npos); // only the fields asked for
    EXPECT_EQ(envelopes[0].attachmentCount, 0u);
    EXPECT_EQ(envelopes[1].attachmentCount, 2u);
    EXPECT_TRUE(envelopes[0].hasInternalDate);
    EXPECT_EQ(envelopes[0].internalDate, 1766300000);
    EXPECT_EQ(envelopes[1].internalDate, 1766300001);
    EXPECT_FALSE(envelopes[0].seen);

    std::string whole;
    // Starts as true so that the check below proves the call itself set it to false.
    bool missing = true;
    ASSERT_TRUE(ImapFetchMessage(client, unseen[1], &whole, &missing)) << client.detail;
    EXPECT_FALSE(missing);
    EXPECT_NE(whole.find("filename=\"a.pdf\""), std::string::npos);
    // Neither the envelopes nor the whole message made anything seen.
    for (const char *name :
         {"1766300000.M1P1.qb-a", "1766300001.M1P1.qb-b", "1766300002.M1P1.qb-c"})
        EXPECT_EQ(AliceFlags("", name), "") << name;
    // The vector still holds three UIDs from the first search. A size of 3 again, and not 6, shows
    // that a search replaces the contents as well as that nothing became seen.
    ASSERT_TRUE(ImapSearchUnseen(client, &unseen));
    EXPECT_EQ(unseen.size(), 3u);

    ASSERT_TRUE(ImapMarkSeen(client, unseen[0])) << client.detail;
    EXPECT_EQ(AliceFlags("", "1766300000.M1P1.qb-a"), "S");
    ASSERT_TRUE(ImapSearchUnseen(client, &unseen));
    EXPECT_EQ(unseen.size(), 2u);

    // A UID that does not exist is not an error: the call succeeds and reports the message as
    // missing, which lets a caller tell a deleted message from a broken connection.
    ASSERT_TRUE(ImapFetchMessage(client, 999999, &whole, &missing)) << client.detail;
    EXPECT_TRUE(missing);
}

TEST_F(ImapAlice, MessagesMarkedDeletedAreNotFound)
{
    DeliverToAlice("1766300020.M1P1.qb-n", Message("Unread", "n"));
    // Marked for deletion by another client (T in the Maildir is \Deleted), read or not.
    for (const char *name : {"1766300021.M1P1.qb-d:2,T", "1766300022.M1P1.qb-e:2,ST"}) {
        // The first 20 characters are the name without its flags, "1766300021.M1P1.qb-d". The
        // message is delivered under that name and then moved to cur, because Maildir keeps flags
        // after ":2," on names there.
        std::string path =
            DeliverToAlice(std::string(name).substr(0, 20), Message("Deleted", name));
        ASSERT_TRUE(MoveFileA(path.c_str(), (AliceFolder("") + "\\cur\\" + name).c_str()));
    }
    Select();
    std::vector<std::uint32_t> unseen, all;
    ASSERT_TRUE(ImapSearchUnseen(client, &unseen)) << client.detail;
    ASSERT_TRUE(ImapSearchAll(client, &all)) << client.detail;
    EXPECT_EQ(unseen.size(), 1u);
    // One undeleted message exists and it is unread, so both searches must give the same single
    // UID; the search for all leaves out deleted messages too.
    EXPECT_EQ(all, unseen);
}

TEST_F(ImapAlice, DeleteLandsInTrashWithAndWithoutMove)
{
    DeliverToAlice("1766300010.M1P1.qb-m", Message("Moved", "moved-marker"));
    DeliverToAlice("1766300011.M1P1.qb-k", Message("Copied", "copied-marker"));
    // Another client's message waiting for its EXPUNGE (Maildir flag T is \Deleted).
    std::string other = DeliverToAlice("1766300012.M1P1.qb-o", Message("Other", "other-marker"));
    std::string otherCur = AliceFolder("") + "\\cur\\1766300012.M1P1.qb-o:2,T";
    ASSERT_TRUE(MoveFileA(other.c_str(), otherCur.c_str()));
    Select();
    std::string trash;
    ASSERT_TRUE(ImapFindSpecialFolder(client, "\\Trash", "Trash", &trash)) << client.detail;
    EXPECT_EQ(trash, "Trash");
    std::vector<std::uint32_t> unseen;
    ASSERT_TRUE(ImapSearchUnseen(client, &unseen));
    // These are UIDs and not sequence numbers, so unseen[1] still names the second message after
    // the first has been moved away.
    ASSERT_EQ(unseen.size(), 2u); // the deleted one is not unread mail

    ASSERT_TRUE(ImapHas(client, "MOVE"));
    ASSERT_TRUE(ImapMoveMessage(client, unseen[0], trash)) << client.detail;
    EXPECT_EQ(CountWithMarker("", "moved-marker"), 0);
    EXPECT_EQ(CountWithMarker(".Trash", "moved-marker"), 1);

    // Makes the client believe the server lacks MOVE, which forces the way by copy, \Deleted and
    // expunge. UIDPLUS allows an expunge limited to one UID; a plain EXPUNGE would also remove the
    // other client's message, which the last check would notice.
    client.capabilities.erase("MOVE");
    ASSERT_TRUE(ImapHas(client, "UIDPLUS"));
    ASSERT_TRUE(ImapMoveMessage(client, unseen[1], trash)) << client.detail;
    EXPECT_EQ(CountWithMarker("", "copied-marker"), 0);
    EXPECT_EQ(CountWithMarker(".Trash", "copied-marker"), 1);
    // The other client's deleted message is still there.
    EXPECT_EQ(CountWithMarker("", "other-marker"), 1);
}

TEST_F(ImapAlice, SentMailIsAppended)
{
    std::string sent;
    ASSERT_TRUE(ImapFindSpecialFolder(client, "\\Sent", "Sent", &sent)) << client.detail;
    EXPECT_EQ(sent, "Sent");
    std::string missing;
    // Neither the attribute nor the fallback name matches a folder. That counts as success with an
    // empty name, so callers have to test the name and not just the result.
    ASSERT_TRUE(ImapFindSpecialFolder(client, "\\Archive", "No such folder", &missing));
    EXPECT_EQ(missing, "");
    std::string message = Message("Sent copy", "sent-marker");
    ASSERT_TRUE(ImapAppend(client, sent, "\\Seen", message)) << client.detail;
    EXPECT_EQ(CountWithMarker(".Sent", "sent-marker"), 1);
    // Without LITERAL+ the message waits for the server's go-ahead.
    client.capabilities.erase("LITERAL+");
    ASSERT_TRUE(ImapAppend(client, sent, "", Message("Second", "second-marker"))) << client.detail;
    EXPECT_EQ(CountWithMarker(".Sent", "second-marker"), 1);
}

TEST_F(ImapAlice, IdleHearsADelivery)
{
    DeliverToAlice("1766300020.M1P1.qb-i", Message("Before", "before"));
    Select();
    ASSERT_TRUE(ImapIdleBegin(client)) << client.detail;
    EXPECT_TRUE(client.idling);
    // Cleared after IDLE has begun, so that what the select or the start of IDLE reported cannot
    // pass for the delivery below.
    client.changed = false;
    DeliverToAlice("1766300021.M1P1.qb-j", Message("During", "during"));
    // Dovecot tells of a delivery within about half a second; give it many times that.
    for (int i = 0; i < 40 && !client.changed; ++i)
        ASSERT_TRUE(ImapIdleWait(client, 500)) << client.detail;
    // The loop allows 40 waits of 500 ms, 20 seconds in all, and stops at the first change.
    EXPECT_TRUE(client.changed);
    EXPECT_EQ(client.mailbox.exists, 2u);
    // IDLE has to be ended before another command may go out, so the search below depends on this.
    ASSERT_TRUE(ImapIdleEnd(client)) << client.detail;
    std::vector<std::uint32_t> unseen;
    ASSERT_TRUE(ImapSearchUnseen(client, &unseen)) << client.detail;
    EXPECT_EQ(unseen.size(), 2u);
}

// ---- the scripted server ----

std::string ScriptedLog() { return ReadWholeFile(ServerDir() + "\\scripted.log"); }

// The user name selects the server's behaviour, while the password stays the same for all of them.
// A test that needs other limits changes the returned copy.
ImapAccount ScriptedAccount(const char *user)
{
    ImapAccount account = TestAccount(ImapSecurity::None, user, "pa\"ss\\word");
    account.port = ServerPort("scripted");
    account.timeoutMs = 5000;
    return account;
}

TEST(ImapScripted, LoginTextsCannotInject)
{
    // The log is read as a whole, so lines of an earlier test would spoil the search for DELETE.
    DeleteFileA((ServerDir() + "\\scripted.log").c_str());
    ImapClient client;
    // Sent unprotected, the line break would end the login command and the rest would arrive as a
    // second command with the tag Q9.
    ASSERT_TRUE(ImapOpen(client, ScriptedAccount("in\"ject\r\nQ9 DELETE INBOX"))) << client.detail;
    ImapLogout(client);
    std::string log = ScriptedLog();
    // The log writes control characters and backslashes as escapes. Finding the line break inside
    // the quoted user name shows that the whole text arrived as one value.
    EXPECT_NE(log.find("USER 'in\"ject\\r\\nQ9 DELETE INBOX'\n"), std::string::npos) << log;
    EXPECT_NE(log.find("PASSWORD 'pa\"ss\\\\word'\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("COMMAND DELETE"), std::string::npos) << log;

    ImapAccount account = ScriptedAccount("alice");
    account.password = "wrong";
    EXPECT_FALSE(ImapOpen(client, account));
    EXPECT_EQ(client.failure, ImapFailure::Login);

    // The length is given because the text would otherwise end at the null: 3 + 1 + 4 = 8 bytes.
    account.user = std::string("nul\0user", 8);
    account.password = "pa\"ss\\word";
    EXPECT_FALSE(ImapOpen(client, account));
    // IMAP strings cannot carry a null byte, so the client has to refuse the name itself, with a
    // failure that differs from a login the server turned down.
    EXPECT_EQ(client.failure, ImapFailure::Unsafe);
}

TEST(ImapScripted, MisbehavingServers)
{
    struct Case {
        const char *user;
        // Tells where the server breaks: false means already in the answer to the select, true
        // means in one of the fetches after it.
        bool selects;
        ImapFailure failure;
    } cases[] = {
        {"longline", false, ImapFailure::Malformed},
        {"garbage", false, ImapFailure::Malformed},
        {"drop", true, ImapFailure::Network},
        {"hugeliteral", true, ImapFailure::Malformed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        ImapClient client;
        ASSERT_TRUE(ImapOpen(client, ScriptedAccount(c.user))) << client.detail;
        bool selected = ImapSelect(client, "INBOX", false);
        EXPECT_EQ(selected, c.selects) << client.detail;
        if (selected) {
            bool ok = ImapFetchEnvelopes(client, {1, 2}, [](ImapEnvelope &&) {});
            // The break may come in either fetch, so the whole message is asked for when the
            // envelopes went through. One of the two has to fail.
            if (ok) {
                std::string whole;
                bool missing = false;
                ok = ImapFetchMessage(client, 1, &whole, &missing);
            }
            EXPECT_FALSE(ok);
        }
        EXPECT_EQ(client.failure, c.failure) << client.detail;
        // The connection is given up: nothing half-read is taken for the next answer.
        EXPECT_EQ(client.net.s, INVALID_SOCKET);
        EXPECT_FALSE(ImapNoop(client));
        // The failure describes the latest call: a Malformed from above gives way to Network, as
        // there is no connection left to use.
        EXPECT_EQ(client.failure, ImapFailure::Network);
    }
}

} // namespace

namespace {

// ---- bounds: answers of any size, servers that trickle or go quiet ----

TEST(ImapScripted, ASearchOfAnySizeIsAskedInParts)
{
    struct Case {
        const char *user;
        // The expected UID at index i is first + step * i. So "bigsearch" runs from 2 to 2 + 2 *
        // 24999 = 50000 and "esearch" from 101 to 25100. Comparing each one shows that the parts
        // are joined without a gap, a repeat or a change of order.
        std::uint32_t first, step;
        const char *asked; // what every search command holds
    } cases[] = {
        // A server without ESEARCH: 25,000 UIDs would be one line of 150 KB.
        {"bigsearch", 2, 2, "UNDELETED"},
        {"esearch", 101, 1, "RETURN (ALL)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        DeleteFileA((ServerDir() + "\\scripted.log").c_str());
        ImapClient client;
        ASSERT_TRUE(ImapOpen(client, ScriptedAccount(c.user))) << client.detail;
        ASSERT_TRUE(ImapSelect(client, "INBOX", false)) << client.detail;
        std::vector<std::uint32_t> uids;
        ASSERT_TRUE(ImapSearchAll(client, &uids)) << client.detail;
        ASSERT_EQ(uids.size(), 25000u);
        for (size_t i = 0; i < uids.size(); ++i)
            ASSERT_EQ(uids[i], c.first + c.step * i) << i;
        ImapLogout(client);
        std::string log = ScriptedLog();
        size_t searches = 0;
        for (size_t at = log.find("SEARCH "); at != std::string::npos;
             at = log.find("SEARCH ", at + 1)) {
            // Cuts from the found word to the end of its log line, so the checks below look at one
            // command at a time.
            std::string line = log.substr(at, log.find('\n', at) - at);
            EXPECT_NE(line.find(c.asked), std::string::npos) << line;
            EXPECT_NE(line.find(':'), std::string::npos) << line; // a range of messages
            ++searches;
        }
        // Three commands for 25,000 messages, about 8,333 each on average, so no single answer has
        // to carry them all.
        EXPECT_EQ(searches, 3u) << log;
    }
}

TEST(ImapScripted, AFetchAnsweredForAnotherUidIsNotTaken)
{
    ImapClient client;
    ASSERT_TRUE(ImapOpen(client, ScriptedAccount("wronguid"))) << client.detail;
    ASSERT_TRUE(ImapSelect(client, "INBOX", false)) << client.detail;
    std::vector<std::uint32_t> got;
    ASSERT_TRUE(ImapFetchEnvelopes(client, {1}, [&](ImapEnvelope &&e) { got.push_back(e.uid); }))
        << client.detail;
    // The fetch itself succeeds, but the answer names a UID that was not asked for and is dropped.
    // Taking it would show one message's data under another's number.
    EXPECT_TRUE(got.empty());
    std::string whole;
    bool missing = false;
    ASSERT_TRUE(ImapFetchMessage(client, 1, &whole, &missing)) << client.detail;
    EXPECT_TRUE(missing);
    // The text that came with the wrong UID must not reach the caller either.
    EXPECT_EQ(whole, "");
    ImapLogout(client);
}

TEST(ImapScripted, ATricklingServerIsBoundedByTheCallsDeadline)
{
    ImapAccount account = ScriptedAccount("trickle");
    // Every byte starts the limit on silence afresh, so that limit alone would never end this
    // call; the deadline for the whole call has to.
    account.callTimeoutMs = 3000; // each byte comes well within the 5 s of silence allowed
    ImapClient client;
    ASSERT_TRUE(ImapOpen(client, account)) << client.detail;
    DWORD start = GetTickCount();
    EXPECT_FALSE(ImapSelect(client, "INBOX", false));
    // Unsigned subtraction gives the right span even if the tick counter wraps around in between.
    DWORD took = GetTickCount() - start;
    EXPECT_EQ(client.netStatus, NetStatus::Timeout) << client.detail;
    // The trickle lasts 20 s.
    EXPECT_LT(took, 12000u);
}

TEST(ImapScripted, TheLogoutWaitsTwoSecondsAtMost)
{
    ImapAccount account = ScriptedAccount("mutelogout");
    // Set far above the two seconds on purpose: a logout that waited for the ordinary limit would
    // take 20 seconds and miss the 10 second bound below.
    account.timeoutMs = 20000;
    ImapClient client;
    ASSERT_TRUE(ImapOpen(client, account)) << client.detail;
    DWORD start = GetTickCount();
    ImapLogout(client);
    DWORD took = GetTickCount() - start;
    // The socket is closed even though the server never answered the logout.
    EXPECT_EQ(client.net.s, INVALID_SOCKET);
    EXPECT_LT(took, 10000u);
}

TEST(ImapScripted, PartOfATlsRecordDoesNotHoldTheIdleWait)
{
    ImapAccount account = ScriptedAccount("partialrecord");
    account.security = ImapSecurity::Tls;
    account.port = ServerPort("scriptedtls");
    account.timeoutMs = 20000;
    ImapClient client;
    ASSERT_TRUE(ImapOpen(client, account)) << client.detail;
    ASSERT_TRUE(ImapSelect(client, "INBOX", false)) << client.detail;
    ASSERT_TRUE(ImapIdleBegin(client)) << client.detail;
    ASSERT_TRUE(client.idling);
    // The wait below proves something only if bytes are there already: the socket is then
    // readable, yet holds no complete record to decrypt.
    Sleep(300); // the part of the record is there
    client.changed = false;
    DWORD start = GetTickCount();
    // A wait of 0 is a mere poll. Finding nothing complete is a success without a change, not a
    // failure.
    EXPECT_TRUE(ImapIdleWait(client, 0)) << client.detail;
    DWORD took = GetTickCount() - start;
    EXPECT_LT(took, 10000u); // not the 20 s of silence the stream allows
    EXPECT_FALSE(client.changed);
    // The rest comes after DONE, and the response is whole.
    ASSERT_TRUE(ImapIdleEnd(client)) << client.detail;
    // Ending the IDLE reads on until the server's closing answer, so news that arrives on the way
    // has to be recorded and not thrown away.
    EXPECT_TRUE(client.changed);
    EXPECT_EQ(client.mailbox.exists, 3u);
    ImapLogout(client);
}

TEST(ImapScripted, ALineThatArrivesInPartsIsHeardOnceWhole)
{
    ImapClient client;
    ASSERT_TRUE(ImapOpen(client, ScriptedAccount("splitline"))) << client.detail;
    ASSERT_TRUE(ImapSelect(client, "INBOX", false)) << client.detail;
    ASSERT_TRUE(ImapIdleBegin(client)) << client.detail;
    client.changed = false;
    Sleep(200); // "* 3 EXI" is there, its end not yet
    // The half line has to stay in the client's buffer between calls. Dropping it would leave the
    // rest unreadable, and acting on it early would report a change too soon.
    ASSERT_TRUE(ImapIdleWait(client, 0)) << client.detail;
    EXPECT_FALSE(client.changed);
    // The poll of the store's IDLE thread, until the rest has come.
    for (int i = 0; i < 50 && !client.changed; ++i) {
        Sleep(100);
        ASSERT_TRUE(ImapIdleWait(client, 0)) << client.detail;
    }
    // Up to 50 polls 100 ms apart give the rest of the line at least 5 seconds to come.
    EXPECT_TRUE(client.changed);
    EXPECT_EQ(client.mailbox.exists, 3u);
    ASSERT_TRUE(ImapIdleEnd(client)) << client.detail;
    ImapLogout(client);
}

} // namespace
