// MDMAPI32.DLL over an IMAP profile on the real Dovecot: the same walk, envelopes and header
// decoding as the Maildir store, PEEK leaving \Seen as it was, Delete into Trash, a delivery
// seen through IDLE, a new UIDVALIDITY, refused logons, the logon dialog, and sending with its
// copies filed on the server.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "build_paths.h"
#include "file_helpers.h"
#include "header_cases.h"
#include "imap_fixture.h"
#include "res/mdmapi_ids.h"
#include "maildir_fixture.h"
#include "msgbox_recorder.h"
#include "platform/password.h"
#include "registry_helpers.h"
#include "relay.h"

namespace {

const char PROFILE[] = "imap-test";
const char PROFILE_KEY[] = "Software\\Kestrune\\Maildir MAPI\\Profiles\\imap-test";
const FLAGS UNREAD = MAPI_UNREAD_ONLY;
const FLAGS ENVELOPE_PEEK = MAPI_ENVELOPE_ONLY | MAPI_PEEK;

void SetText(const char *name, const std::string &value)
{
    WriteRawValue(HKEY_CURRENT_USER, PROFILE_KEY, name, REG_SZ, value.c_str(),
                  static_cast<DWORD>(value.size() + 1));
}

void SetDword(const char *name, DWORD value)
{
    WriteRawValue(HKEY_CURRENT_USER, PROFILE_KEY, name, REG_DWORD, &value, sizeof value);
}

// The profile of alice on Dovecot over implicit TLS, pinned to the run's certificate.
void SetImapProfile(const char *security = "tls")
{
    ClearProfiles();
    bool tls = strcmp(security, "tls") == 0;
    SetText("ImapServer", "localhost:" + std::to_string(ServerPort(tls ? "imaps" : "imap")));
    SetText("ImapSecurity", security);
    SetText("ImapUser", "alice");
    SetText("CertificateSha256", CertificateSha256Of("good"));
}

std::string IndexFiles()
{
    char base[MAX_PATH] = "";
    GetEnvironmentVariableA("LOCALAPPDATA", base, sizeof base);
    return std::string(base) + "\\Kestrune\\Maildir MAPI";
}

void RemoveImapIndexes()
{
    for (const std::string &name : FilesIn(IndexFiles(), "imap-*.dat"))
        DeleteFileA((IndexFiles() + "\\" + name).c_str());
}

class ImapStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mapi.Load(MdmapiPath())) << MdmapiPath();
        ClearAlice();
        RemoveImapIndexes();
        SetImapProfile();
    }
    void TearDown() override
    {
        for (LHANDLE session : sessions)
            mapi.Logoff(session, 0, 0, 0);
        ClearProfiles();
        RemoveImapIndexes();
    }
    ULONG LogOn(const char *password, FLAGS flags, LHANDLE *session)
    {
        return LogOnInto(mapi, PROFILE, password, flags, session, sessions);
    }
    LHANDLE LogOn()
    {
        LHANDLE session = 0;
        EXPECT_EQ(SUCCESS_SUCCESS, LogOn("secret", 0, &session));
        return session;
    }
    void LogOff(LHANDLE session)
    {
        EXPECT_EQ(SUCCESS_SUCCESS, mapi.Logoff(session, 0, 0, 0));
        sessions.erase(std::remove(sessions.begin(), sessions.end(), session), sessions.end());
    }
    lpMapiMessage Read(LHANDLE session, const std::string &id, FLAGS flags, ULONG *rc = nullptr)
    {
        lpMapiMessage message = nullptr;
        ULONG result = mapi.ReadMail(session, 0, const_cast<LPSTR>(id.c_str()), flags, 0, &message);
        if (rc != nullptr)
            *rc = result;
        else
            EXPECT_EQ(SUCCESS_SUCCESS, result) << id;
        return message;
    }
    std::string SubjectOf(LHANDLE session, const std::string &id)
    {
        lpMapiMessage message = Read(session, id, ENVELOPE_PEEK);
        std::string subject =
            message != nullptr && message->lpszSubject ? message->lpszSubject : "";
        mapi.FreeBuffer(message);
        return subject;
    }
    // The unread walk once it lists count messages (a delivery Dovecot tells through IDLE
    // within about half a second; the bound is many times that), or as it is after 10 s.
    std::vector<std::string> WalkUntilItLists(LHANDLE session, size_t count)
    {
        std::vector<std::string> ids;
        for (int i = 0; i < 100 && ids.size() < count; ++i) {
            Sleep(100);
            ids = Walk(mapi, session, UNREAD).ids;
        }
        return ids;
    }

    MapiLibrary mapi;
    std::vector<LHANDLE> sessions;
};

TEST_F(ImapStoreTest, HeaderCasesAsTheCallerSeesThem)
{
    const auto &cases = HEADER_CASES;
    int n = 0;
    for (const HeaderCase &c : cases)
        DeliverToAlice("176630010" + std::to_string(n++) + ".M1P1.qb",
                       MakeMessage(c.from, c.subject));
    LHANDLE session = LogOn();
    WalkResult walk = Walk(mapi, session, UNREAD);
    EXPECT_EQ(walk.end, static_cast<ULONG>(MAPI_E_NO_MESSAGES));
    ASSERT_EQ(std::size(cases), walk.ids.size());
    for (size_t i = 0; i < walk.ids.size(); ++i) {
        lpMapiMessage message = Read(session, walk.ids[i], ENVELOPE_PEEK);
        ASSERT_NE(nullptr, message);
        ASSERT_NE(nullptr, message->lpOriginator) << i;
        EXPECT_EQ(Ansi(cases[i].author), message->lpOriginator->lpszName) << i;
        EXPECT_EQ(Ansi(cases[i].expectedSubject), message->lpszSubject) << i;
        EXPECT_TRUE(message->flFlags & MAPI_UNREAD);
        mapi.FreeBuffer(message);
    }
    // Nothing became seen.
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(AliceFlags("", "176630010" + std::to_string(i) + ".M1P1.qb"), "");
}

TEST_F(ImapStoreTest, PeekLeavesSeenAsItWasAndAReadSetsIt)
{
    std::string a = DeliverToAlice("1766300200.M1P1.qb-a", MakeMessage("a@x", "First"));
    DeliverToAlice("1766300201.M1P1.qb-b", MakeMessage("b@x", "Second", "Body text.\r\n"));
    // One that another client read already.
    std::string read = DeliverToAlice("1766300202.M1P1.qb-r", MakeMessage("r@x", "Read"));
    ASSERT_TRUE(
        MoveFileA(read.c_str(), (AliceFolder("") + "\\cur\\1766300202.M1P1.qb-r:2,S").c_str()));
    LHANDLE session = LogOn();
    WalkResult unread = Walk(mapi, session, UNREAD);
    ASSERT_EQ(unread.ids.size(), 2u);
    EXPECT_EQ(Walk(mapi, session, 0).ids.size(), 3u);

    lpMapiMessage whole = Read(session, unread.ids[1], MAPI_PEEK);
    ASSERT_NE(whole, nullptr);
    EXPECT_STREQ(whole->lpszNoteText, "Body text.\r\n");
    mapi.FreeBuffer(whole);
    EXPECT_EQ(AliceFlags("", "1766300201.M1P1.qb-b"), "");
    EXPECT_EQ(AliceFlags("", "1766300202.M1P1.qb-r"), "S");

    lpMapiMessage message = Read(session, unread.ids[0], MAPI_ENVELOPE_ONLY);
    mapi.FreeBuffer(message);
    EXPECT_EQ(AliceFlags("", "1766300200.M1P1.qb-a"), "S");
    EXPECT_EQ(AliceFlags("", "1766300201.M1P1.qb-b"), "");
    EXPECT_EQ(Walk(mapi, session, UNREAD).ids, std::vector<std::string>{unread.ids[1]});
}

TEST_F(ImapStoreTest, DateReceivedIsTheInternalDateInLocalTime)
{
    std::string path = DeliverToAlice("1766300300.M1P1.qb-d", MakeMessage("d@x", "Dated"));
    TempMaildir::SetWriteTime(path, 1766300300);
    LHANDLE session = LogOn();
    WalkResult walk = Walk(mapi, session, UNREAD);
    ASSERT_EQ(walk.ids.size(), 1u);
    lpMapiMessage message = Read(session, walk.ids[0], ENVELOPE_PEEK);
    ASSERT_NE(message, nullptr);
    // The same instant as the Maildir store shows it.
    ULONGLONG ticks = 1766300300ULL * 10000000ULL + 116444736000000000ULL;
    FILETIME ft = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}, local;
    SYSTEMTIME st;
    FileTimeToLocalFileTime(&ft, &local);
    FileTimeToSystemTime(&local, &st);
    char expected[32];
    snprintf(expected, sizeof expected, "%04u/%02u/%02u %02u:%02u", st.wYear, st.wMonth, st.wDay,
             st.wHour, st.wMinute);
    EXPECT_STREQ(message->lpszDateReceived, expected);
    mapi.FreeBuffer(message);
}

TEST_F(ImapStoreTest, DeleteLandsInTrash)
{
    DeliverToAlice("1766300400.M1P1.qb-t", MakeMessage("t@x", "Trash me", "trash-marker\r\n"));
    DeliverToAlice("1766300401.M1P1.qb-k", MakeMessage("k@x", "Keep me"));
    LHANDLE session = LogOn();
    WalkResult walk = Walk(mapi, session, UNREAD);
    ASSERT_EQ(walk.ids.size(), 2u);
    EXPECT_EQ(mapi.DeleteMail(session, 0, const_cast<LPSTR>(walk.ids[0].c_str()), 0, 0),
              SUCCESS_SUCCESS);
    EXPECT_EQ(mapi.DeleteMail(session, 0, const_cast<LPSTR>(walk.ids[0].c_str()), 0, 0),
              static_cast<ULONG>(MAPI_E_INVALID_MESSAGE));
    EXPECT_EQ(FindAliceMessage("", "1766300400.M1P1.qb-t"), "");
    int inTrash = 0;
    for (const char *sub : {"\\cur", "\\new"})
        for (const std::string &name : FilesIn(AliceFolder(".Trash") + sub))
            if (ReadWholeFile(AliceFolder(".Trash") + sub + "\\" + name).find("trash-marker") !=
                std::string::npos)
                ++inTrash;
    EXPECT_EQ(inTrash, 1);
    EXPECT_EQ(Walk(mapi, session, UNREAD).ids, std::vector<std::string>{walk.ids[1]});
}

TEST_F(ImapStoreTest, ADeliveryDuringTheSessionIsHeardThroughIdle)
{
    DeliverToAlice("1766300500.M1P1.qb-1", MakeMessage("a@x", "Old"));
    LHANDLE session = LogOn();
    ASSERT_EQ(Walk(mapi, session, UNREAD).ids.size(), 1u);
    // Nothing new: the walk answers from what the session holds.
    ASSERT_EQ(Walk(mapi, session, UNREAD).ids.size(), 1u);
    DeliverToAlice("1766300501.M1P1.qb-2", MakeMessage("b@x", "New"));
    std::vector<std::string> ids = WalkUntilItLists(session, 2);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(SubjectOf(session, ids[1]), "New");
}

// Another client reads one message, marks one \Deleted, expunges one and a message arrives:
// the session's next walk follows that (Dovecot offers CONDSTORE and QRESYNC) and lists
// exactly the unread mail, without searching the folder again.
TEST_F(ImapStoreTest, ChangesDuringTheSessionAreFollowedWithoutASearch)
{
    const char *names[] = {"1766300560.M1P1.qb-1", "1766300561.M1P1.qb-2", "1766300562.M1P1.qb-3",
                           "1766300563.M1P1.qb-4"};
    for (const char *name : names)
        DeliverToAlice(name, MakeMessage("a@x", name));
    Relay dovecot(ServerPort("imap")); // plain, so that the relay sees the commands
    const unsigned short port = Relay::FreePort();
    ASSERT_TRUE(dovecot.Start(port));
    SetText("ImapServer", "localhost:" + std::to_string(port));
    SetText("ImapSecurity", "none");
    SetDword("AllowPlainPassword", 1);
    LHANDLE session = LogOn();
    const std::vector<std::string> before = Walk(mapi, session, UNREAD).ids;
    ASSERT_EQ(before.size(), 4u);
    const std::string first = dovecot.Sent();
    ASSERT_NE(first.find("UID SEARCH"), std::string::npos) << first;

    auto pathOf = [](const char *name) {
        const std::string file = FindAliceMessage("", name);
        std::string at = AliceFolder("") + "\\cur\\" + file;
        if (GetFileAttributesA(at.c_str()) == INVALID_FILE_ATTRIBUTES)
            at = AliceFolder("") + "\\new\\" + file;
        return at;
    };
    auto flag = [&](const char *name, const char *flags) {
        const std::string flagged = AliceFolder("") + "\\cur\\" + name + ":2," + flags;
        return MoveFileA(pathOf(name).c_str(), flagged.c_str()) != 0;
    };
    ASSERT_TRUE(flag(names[1], "S"));
    ASSERT_TRUE(flag(names[2], "T")); // \Deleted
    ASSERT_TRUE(DeleteFileA(pathOf(names[3]).c_str()));
    DeliverToAlice("1766300564.M1P1.qb-5", MakeMessage("e@x", "Five"));

    // Dovecot tells within about half a second, maybe in several parts; the bound is many
    // times that.
    std::vector<std::string> all, unread;
    auto settled = [&] {
        return all.size() == 3 && all[0] == before[0] && all[1] == before[1] &&
               all[2] != before[3] && unread == std::vector<std::string>{before[0], all[2]};
    };
    for (int i = 0; i < 100 && !settled(); ++i) {
        Sleep(100);
        all = Walk(mapi, session, 0).ids;
        unread = Walk(mapi, session, UNREAD).ids;
    }
    ASSERT_TRUE(settled()) << ::testing::PrintToString(all) << ::testing::PrintToString(unread);
    EXPECT_EQ(SubjectOf(session, unread[1]), "Five");
    const std::string later = dovecot.Sent().substr(first.size());
    EXPECT_NE(later.find("CHANGEDSINCE"), std::string::npos) << later;
    EXPECT_NE(later.find("VANISHED"), std::string::npos) << later;
    EXPECT_EQ(later.find("SEARCH"), std::string::npos) << later;
    // The expunged message is not one to read any more.
    ULONG rc = 0;
    lpMapiMessage message = Read(session, before[3], ENVELOPE_PEEK, &rc);
    EXPECT_EQ(rc, static_cast<ULONG>(MAPI_E_INVALID_MESSAGE));
    mapi.FreeBuffer(message);
}

// Where a CHANGEDSINCE answer cannot be trusted to tell an expunge, the walk searches the
// folder anew: a server without QRESYNC tells none (the folder's count, one less than the walk
// holds, shows it), and one that tells more vanished UIDs than can be held says nothing sure.
TEST_F(ImapStoreTest, AnExpungeTheChangesCannotTellIsFoundByTheWholeSearch)
{
    for (const char *user : {"condstore", "hugevanished"}) {
        SetText("ImapServer", "localhost:" + std::to_string(ServerPort("scripted")));
        SetText("ImapSecurity", "none");
        SetDword("AllowPlainPassword", 1); // the scripted server speaks no TLS
        SetText("ImapUser", user);
        DeleteFileA((ServerDir() + "\\scripted.log").c_str());
        LHANDLE session = 0;
        ASSERT_EQ(LogOn("pa\"ss\\word", 0, &session), SUCCESS_SUCCESS) << user;
        ASSERT_EQ(Walk(mapi, session, UNREAD).ids, (std::vector<std::string>{"7.1", "7.2", "7.3"}))
            << user;
        // The server tells of the expunge once the session idles; the bound is many times that.
        std::vector<std::string> ids;
        for (int i = 0; i < 100 && ids != std::vector<std::string>{"7.1", "7.3"}; ++i) {
            Sleep(100);
            ids = Walk(mapi, session, UNREAD).ids;
        }
        EXPECT_EQ(ids, (std::vector<std::string>{"7.1", "7.3"})) << user;
        std::string log = ReadWholeFile(ServerDir() + "\\scripted.log");
        size_t asked = log.find("CHANGEDSINCE 10");
        ASSERT_NE(asked, std::string::npos) << user << "\n" << log;
        EXPECT_NE(log.find("SEARCH", asked), std::string::npos) << user << "\n" << log;
        LogOff(session);
        RemoveImapIndexes();
    }
}

// Mail that comes while the server answers a search or a CHANGEDSINCE fetch may be told only
// after the answer, without being in it, and is not told again: the next walk asks the
// server once more and finds it, though nothing else happens in the folder.
TEST_F(ImapStoreTest, MailToldAfterTheAnswerThatMissedItIsFoundByTheNextWalk)
{
    struct Case {
        const char *user;
        std::vector<std::string> first; // the walk the late notice followed
        std::vector<std::string> then;
    };
    const Case cases[] = {
        {"latesearch", {"7.1", "7.2"}, {"7.1", "7.2", "7.3"}},
        // The first walk searches; the fetch after UID 1 was told read misses UID 3.
        {"latefetch", {"7.1", "7.2"}, {"7.2", "7.3"}},
    };
    for (const Case &c : cases) {
        SetText("ImapServer", "localhost:" + std::to_string(ServerPort("scripted")));
        SetText("ImapSecurity", "none");
        SetDword("AllowPlainPassword", 1); // the scripted server speaks no TLS
        SetText("ImapUser", c.user);
        DeleteFileA((ServerDir() + "\\scripted.log").c_str());
        LHANDLE session = 0;
        ASSERT_EQ(LogOn("pa\"ss\\word", 0, &session), SUCCESS_SUCCESS) << c.user;
        ASSERT_EQ(Walk(mapi, session, UNREAD).ids, c.first) << c.user;
        std::vector<std::string> ids;
        for (int i = 0; i < 100 && ids != c.then; ++i) {
            Sleep(100);
            ids = Walk(mapi, session, UNREAD).ids;
        }
        EXPECT_EQ(ids, c.then) << c.user << "\n"
                               << ReadWholeFile(ServerDir() + "\\scripted.log");
        LogOff(session);
        RemoveImapIndexes();
    }
}

// A session whose first walk came from the index, with nothing asked of the server, still
// hears of a delivery after it.
TEST_F(ImapStoreTest, ADeliveryIsHeardAfterAWalkFromTheIndex)
{
    DeliverToAlice("1766300580.M1P1.qb-1", MakeMessage("a@x", "Old"));
    LHANDLE session = LogOn();
    ASSERT_EQ(Walk(mapi, session, UNREAD).ids.size(), 1u);
    LogOff(session);
    session = LogOn();
    ASSERT_EQ(Walk(mapi, session, UNREAD).ids.size(), 1u);
    DeliverToAlice("1766300581.M1P1.qb-2", MakeMessage("b@x", "New"));
    std::vector<std::string> ids = WalkUntilItLists(session, 2);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(SubjectOf(session, ids[1]), "New");
}

TEST_F(ImapStoreTest, ALaterSessionSeesWhatChangedSinceTheLastOne)
{
    DeliverToAlice("1766300650.M1P1.qb-1", MakeMessage("a@x", "One"));
    DeliverToAlice("1766300651.M1P1.qb-2", MakeMessage("b@x", "Two"));
    LHANDLE session = LogOn();
    ASSERT_EQ(Walk(mapi, session, UNREAD).ids.size(), 2u);
    LogOff(session);

    // Unchanged: the kept walk and envelopes serve the next session.
    session = LogOn();
    WalkResult same = Walk(mapi, session, UNREAD);
    ASSERT_EQ(same.ids.size(), 2u);
    EXPECT_EQ(SubjectOf(session, same.ids[1]), "Two");
    LogOff(session);

    // Another client reads one while no session is open; then a message arrives.
    std::string one = AliceFolder("") + "\\cur\\" + FindAliceMessage("", "1766300650.M1P1.qb-1");
    std::string seen = AliceFolder("") + "\\cur\\1766300650.M1P1.qb-1:2,S";
    ASSERT_TRUE(MoveFileA(one.c_str(), seen.c_str())) << one;
    session = LogOn();
    EXPECT_EQ(Walk(mapi, session, UNREAD).ids, std::vector<std::string>{same.ids[1]});
    LogOff(session);
    DeliverToAlice("1766300652.M1P1.qb-3", MakeMessage("c@x", "Three"));
    session = LogOn();
    WalkResult later = Walk(mapi, session, UNREAD);
    ASSERT_EQ(later.ids.size(), 2u);
    EXPECT_EQ(later.ids[0], same.ids[1]);
    EXPECT_EQ(SubjectOf(session, later.ids[1]), "Three");
}

// The kept index is the user's own file: an attachment count no message can have makes it
// refused (and the envelopes fetched again), as the Maildir index does.
TEST_F(ImapStoreTest, AnIndexWithAnAbsurdAttachmentCountIsRefused)
{
    DeliverToAlice("1766300660.M1P1.qb-1", MakeMessage("a@x", "Counted"));
    LHANDLE session = LogOn();
    WalkResult walk = Walk(mapi, session, UNREAD);
    ASSERT_EQ(walk.ids.size(), 1u);
    LogOff(session);
    std::vector<std::string> files = FilesIn(IndexFiles(), "imap-*.dat");
    ASSERT_EQ(files.size(), 1u);
    std::string path = IndexFiles() + "\\" + files[0];
    std::string content = ReadWholeFile(path);
    auto word = [&](size_t at) {
        std::uint32_t v = 0;
        memcpy(&v, &content[at], 4);
        return v;
    };
    // The header's seven words, the account key, HIGHESTMODSEQ, UIDNEXT, the walk, then the
    // first entry: its UID and its attachment count.
    const size_t header = 28;
    size_t at = header + 4 + word(header);
    at += 8 + 4;
    at += 4 + 8 * static_cast<size_t>(word(at));
    at += 4;
    ASSERT_LT(at + 4, content.size());
    ASSERT_EQ(word(at), 0u);
    std::uint32_t absurd = 0xFFFFFFF0u;
    memcpy(&content[at], &absurd, 4);
    std::uint32_t hash = 2166136261u; // the payload's FNV-1a
    for (size_t i = header; i < content.size(); ++i) {
        hash ^= static_cast<unsigned char>(content[i]);
        hash *= 16777619u;
    }
    memcpy(&content[24], &hash, 4);
    ASSERT_TRUE(WriteWholeFile(path, content));

    session = LogOn();
    walk = Walk(mapi, session, UNREAD);
    ASSERT_EQ(walk.ids.size(), 1u);
    lpMapiMessage message = Read(session, walk.ids[0], ENVELOPE_PEEK);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->nFileCount, 0u);
    EXPECT_STREQ(message->lpszSubject, "Counted");
    mapi.FreeBuffer(message);
}

TEST_F(ImapStoreTest, ANewUidValidityNeverShowsAWrongMessage)
{
    DeliverToAlice("1766300600.M1P1.qb-v", MakeMessage("a@x", "Before"));
    LHANDLE session = LogOn();
    WalkResult before = Walk(mapi, session, UNREAD);
    ASSERT_EQ(before.ids.size(), 1u);
    EXPECT_EQ(SubjectOf(session, before.ids[0]), "Before");
    LogOff(session);

    // The folder is made anew: Dovecot gives it a new UIDVALIDITY, and UID 1 is another message.
    ClearAlice();
    for (const char *file :
         {"dovecot-uidlist", "dovecot.index", "dovecot.index.log", "dovecot.index.cache"})
        DeleteFileA((AliceFolder("") + "\\" + file).c_str());
    DeliverToAlice("1766300601.M1P1.qb-w", MakeMessage("b@x", "After"));
    session = LogOn();
    WalkResult after = Walk(mapi, session, UNREAD);
    ASSERT_EQ(after.ids.size(), 1u);
    // "<UIDVALIDITY>.<UID>": the folder's new UIDVALIDITY is in the identifier.
    EXPECT_NE(after.ids[0].substr(0, after.ids[0].find('.')),
              before.ids[0].substr(0, before.ids[0].find('.')));
    EXPECT_EQ(SubjectOf(session, after.ids[0]), "After");
    ULONG rc = 0;
    lpMapiMessage stale = Read(session, before.ids[0], ENVELOPE_PEEK, &rc);
    EXPECT_EQ(rc, static_cast<ULONG>(MAPI_E_INVALID_MESSAGE));
    EXPECT_EQ(stale, nullptr);
}

TEST_F(ImapStoreTest, AFolderNamedInAnotherScriptIsFound)
{
    // "Boîte" as the profile holds it (the ANSI code page) and as the server names it.
    char ansi[32] = "";
    ASSERT_GT(
        WideCharToMultiByte(CP_ACP, 0, L"Bo\u00EEte", -1, ansi, sizeof ansi, nullptr, nullptr), 0);
    ASSERT_EQ(ImapFolderFromAnsi(ansi), "Bo&AO4-te");
    for (const char *sub : {"\\new", "\\cur"}) {
        std::string dir = AliceFolder(".Bo&AO4-te") + sub;
        for (const std::string &name : FilesIn(dir))
            DeleteFileA((dir + "\\" + name).c_str());
    }
    ImapClient client;
    ASSERT_TRUE(ImapOpen(client, TestAccount(ImapSecurity::Tls, "alice", "secret")))
        << client.detail;
    ASSERT_TRUE(ImapCreateFolder(client, "Bo&AO4-te")) << client.detail;
    ASSERT_TRUE(ImapAppend(client, "Bo&AO4-te", "", MakeMessage("b@x", "In the box")))
        << client.detail;
    ImapLogout(client);
    DeliverToAlice("1766300700.M1P1.qb-i", MakeMessage("i@x", "In the Inbox"));

    SetText("ImapFolder", ansi);
    LHANDLE session = LogOn();
    WalkResult walk = Walk(mapi, session, UNREAD);
    ASSERT_EQ(walk.ids.size(), 1u);
    EXPECT_EQ(SubjectOf(session, walk.ids[0]), "In the box");
}

TEST_F(ImapStoreTest, RefusedLogons)
{
    LHANDLE session = 0;
    EXPECT_EQ(LogOn("wrong", 0, &session), static_cast<ULONG>(MAPI_E_LOGON_FAILURE));
    // No password given and none kept: without the dialog, a logon failure.
    ForgetImapPassword(PROFILE_KEY);
    EXPECT_EQ(LogOn(nullptr, 0, &session), static_cast<ULONG>(MAPI_E_LOGON_FAILURE));
    // A kept password is used.
    ASSERT_TRUE(StoreImapPassword(PROFILE_KEY, "secret"));
    EXPECT_EQ(LogOn(nullptr, 0, &session), SUCCESS_SUCCESS);
    ForgetImapPassword(PROFILE_KEY);
    // A certificate that is not the pinned one.
    SetText("CertificateSha256", CertificateSha256Of("bad"));
    EXPECT_EQ(LogOn("secret", 0, &session), static_cast<ULONG>(MAPI_E_LOGON_FAILURE));
    SetText("CertificateSha256", "not a hash");
    EXPECT_EQ(LogOn("secret", 0, &session), static_cast<ULONG>(MAPI_E_LOGON_FAILURE));
}

TEST_F(ImapStoreTest, AServerThatDropsTheConnectionGetsOneReconnect)
{
    SetText("ImapServer", "localhost:" + std::to_string(ServerPort("scripted")));
    SetText("ImapSecurity", "none");
    SetText("ImapUser", "drop");
    SetDword("AllowPlainPassword", 1);
    DeleteFileA((ServerDir() + "\\scripted.log").c_str());
    LHANDLE session = 0;
    ASSERT_EQ(LogOn("pa\"ss\\word", 0, &session), SUCCESS_SUCCESS);
    char id[MAPI_SHORT_MSGID_SIZE] = "";
    EXPECT_EQ(mapi.FindNext(session, 0, nullptr, nullptr, UNREAD, 0, id),
              static_cast<ULONG>(MAPI_E_NETWORK_FAILURE));
    // The logon, then one reconnect after the connection broke: no loop.
    std::string log = ReadWholeFile(ServerDir() + "\\scripted.log");
    size_t logins = 0;
    for (size_t at = log.find("COMMAND LOGIN"); at != std::string::npos;
         at = log.find("COMMAND LOGIN", at + 1))
        ++logins;
    EXPECT_EQ(logins, 2u) << log;
    // The session is still there and says the same on the next walk.
    EXPECT_EQ(mapi.FindNext(session, 0, nullptr, nullptr, UNREAD, 0, id),
              static_cast<ULONG>(MAPI_E_NETWORK_FAILURE));
}

// Started before the server can be reached: the logon with a password at hand opens the
// session, each call that needs the server says the network failed until it is there, and
// the session connects again after the server went away and came back.
TEST_F(ImapStoreTest, AServerThatCannotBeReachedYetIsConnectedWhenItIs)
{
    DeliverToAlice("1766300800.M1P1.qb-u", MakeMessage("u@x", "Reached"));
    Relay dovecot(ServerPort("imaps"));
    const unsigned short port = Relay::FreePort();
    ASSERT_NE(port, 0);
    SetText("ImapServer", "localhost:" + std::to_string(port));
    LHANDLE session = 0;
    ASSERT_EQ(LogOn("secret", 0, &session), SUCCESS_SUCCESS);
    ASSERT_TRUE(StoreImapPassword(PROFILE_KEY, "secret"));
    LHANDLE kept = 0;
    EXPECT_EQ(LogOn(nullptr, 0, &kept), SUCCESS_SUCCESS) << "the password kept is at hand too";
    ForgetImapPassword(PROFILE_KEY);
    const ULONG network = MAPI_E_NETWORK_FAILURE;
    char id[MAPI_SHORT_MSGID_SIZE] = "";
    EXPECT_EQ(mapi.FindNext(session, 0, nullptr, nullptr, UNREAD, 0, id), network);
    ULONG rc = 0;
    EXPECT_EQ(Read(session, "1.1", ENVELOPE_PEEK, &rc), nullptr);
    EXPECT_EQ(rc, network);
    EXPECT_EQ(mapi.DeleteMail(session, 0, const_cast<LPSTR>("1.1"), 0, 0), network);

    ASSERT_TRUE(dovecot.Start(port));
    WalkResult walk = Walk(mapi, session, UNREAD);
    ASSERT_EQ(walk.ids.size(), 1u);
    EXPECT_EQ(SubjectOf(session, walk.ids[0]), "Reached");

    // The server goes away: the IDLE connection breaks, and the next walk asks in vain.
    dovecot.Stop();
    ULONG walked = SUCCESS_SUCCESS;
    for (int i = 0; i < 100 && walked != network; ++i) {
        Sleep(50);
        walked = mapi.FindNext(session, 0, nullptr, nullptr, UNREAD, 0, id);
    }
    EXPECT_EQ(walked, network);
    lpMapiMessage whole = Read(session, walk.ids[0], MAPI_PEEK, &rc);
    EXPECT_EQ(whole, nullptr);
    EXPECT_EQ(rc, network);
    // And comes back: the session connects again.
    ASSERT_TRUE(dovecot.Start(port));
    EXPECT_EQ(Walk(mapi, session, UNREAD).ids, walk.ids);
    EXPECT_EQ(AliceFlags("", "1766300800.M1P1.qb-u"), "");

    // Reached, a refused password still fails the logon.
    LHANDLE refused = 0;
    EXPECT_EQ(LogOn("wrong", 0, &refused), static_cast<ULONG>(MAPI_E_LOGON_FAILURE));
}

// ImapSecurity none sends the password unencrypted: only when the profile says so in a value
// of its own. Else the logon fails with the reason, and nothing reaches the server.
TEST_F(ImapStoreTest, APasswordGoesOverAPlainConnectionOnlyWhenTheProfileAllowsIt)
{
    SetText("ImapServer", "localhost:" + std::to_string(ServerPort("scripted")));
    SetText("ImapSecurity", "none");
    SetText("ImapUser", "plain");
    const std::string log = ServerDir() + "\\scripted.log";
    const char password[] = "pa\"ss\\word";
    for (DWORD allow : {0u, 2u}) {
        SCOPED_TRACE(allow);
        if (allow != 0)
            SetDword("AllowPlainPassword", allow);
        DeleteFileA(log.c_str());
        LHANDLE session = 0;
        EXPECT_EQ(LogOn(password, 0, &session), static_cast<ULONG>(MAPI_E_LOGON_FAILURE));
        MessageBoxRecorder recorder;
        EXPECT_EQ(LogOn(password, MAPI_LOGON_UI, &session),
                  static_cast<ULONG>(MAPI_E_LOGON_FAILURE));
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].caption, "Maildir MAPI");
        EXPECT_EQ(recorder.boxes[0].text,
                  "The profile's ImapSecurity is none: the password would travel unencrypted, "
                  "so it is not sent. Set ImapSecurity to tls or starttls, or set the profile's "
                  "AllowPlainPassword to 1 for a server on this computer or on a network you "
                  "trust.");
        EXPECT_EQ(ReadWholeFile(log).find("LOGIN"), std::string::npos);
    }
    // The client itself never sends it on such a connection unless told it may.
    ImapAccount account = TestAccount(ImapSecurity::None, "plain", password);
    account.port = ServerPort("scripted");
    account.allowPlainPassword = false;
    ImapClient client;
    EXPECT_FALSE(ImapOpen(client, account));
    EXPECT_EQ(client.failure, ImapFailure::Unsafe);
    EXPECT_EQ(ReadWholeFile(log).find("LOGIN"), std::string::npos);

    SetDword("AllowPlainPassword", 1);
    LHANDLE session = 0;
    EXPECT_EQ(LogOn(password, 0, &session), SUCCESS_SUCCESS);
    EXPECT_NE(ReadWholeFile(log).find("COMMAND LOGIN"), std::string::npos);
}

// The compose window copies nothing of the session while it is open: a logoff on another
// thread meanwhile (which wipes the password) makes Send say so, and nothing is sent.
TEST_F(ImapStoreTest, ALogoffWhileTheComposeWindowIsOpenSendsNothing)
{
    const char *sink = getenv("QB_SMTP_DIR");
    ASSERT_NE(sink, nullptr);
    const std::string port = ReadWholeFile(WindowsPath(sink) + "\\plain_auth_port");
    const std::string logins = WindowsPath(sink) + "\\logins";
    SetText("ImapServer", "localhost:" + std::to_string(ServerPort("scripted")));
    SetText("ImapSecurity", "none");
    SetText("ImapUser", "alice");
    SetDword("AllowPlainPassword", 1);
    SetText("SmtpServer", "127.0.0.1:" + std::to_string(atoi(port.c_str())));
    SetText("SmtpSecurity", "none");
    SetText("Address", "alice@example.org");
    LHANDLE session = 0;
    ASSERT_EQ(LogOn("pa\"ss\\word", 0, &session), SUCCESS_SUCCESS);
    DeleteFileA(logins.c_str());
    MessageBoxRecorder recorder;
    ULONG loggedOff = 0;
    recorder.OnDialog([&](HWND dialog) {
        SetDlgItemTextA(dialog, IDC_COMPOSE_TO, "bob@example.org");
        SetDlgItemTextA(dialog, IDC_COMPOSE_SUBJECT, "Written while logged off");
        std::thread([&] { loggedOff = mapi.Logoff(session, 0, 0, 0); }).join();
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_COMPOSE_SEND, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_COMPOSE_SEND)));
    });
    EXPECT_EQ(mapi.SendMail(session, 0, nullptr, MAPI_DIALOG, 0),
              static_cast<ULONG>(MAPI_E_INVALID_SESSION));
    EXPECT_EQ(loggedOff, SUCCESS_SUCCESS);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, "The message was not sent: the mail session was logged "
                                      "off while it was being written.");
    EXPECT_EQ(ReadWholeFile(logins), "") << "no login was tried";
    // Any later call on the handle is told the session is gone.
    char id[MAPI_SHORT_MSGID_SIZE] = "";
    EXPECT_EQ(mapi.FindNext(session, 0, nullptr, nullptr, UNREAD, 0, id),
              static_cast<ULONG>(MAPI_E_INVALID_SESSION));
}

// A program may free the library without logging off while the IDLE thread runs: the process
// lives on, and can load the library and log on again.
TEST_F(ImapStoreTest, AProgramThatUnloadsTheLibraryWithoutLoggingOffLivesOn)
{
    std::string command = "\"" + BuildFile("tests/imap/imap_unload_host.exe") + "\" \"" +
                          MdmapiPath() + "\" " + PROFILE + " secret";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process))
        << command;
    DWORD waited = WaitForSingleObject(process.hProcess, 60000);
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 99);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    EXPECT_EQ(code, 0u) << std::hex << code;
}

// The scripted server ends the first connection after the envelopes; the next one finds the
// folder made anew (another UIDVALIDITY). An identifier of the old one names no message: a
// read and a delete of it answer MAPI_E_INVALID_MESSAGE and touch nothing on the server.
TEST_F(ImapStoreTest, ANewUidValidityAfterAReconnectTouchesNothing)
{
    SetText("ImapServer", "localhost:" + std::to_string(ServerPort("scripted")));
    SetText("ImapSecurity", "none");
    SetDword("AllowPlainPassword", 1); // the scripted server speaks no TLS
    SetText("ImapUser", "revalidate");
    DeleteFileA((ServerDir() + "\\scripted.log").c_str());
    LHANDLE session = 0;
    ASSERT_EQ(LogOn("pa\"ss\\word", 0, &session), SUCCESS_SUCCESS);
    WalkResult walk = Walk(mapi, session, UNREAD);
    ASSERT_EQ(walk.ids, (std::vector<std::string>{"7.1", "7.2"}));
    ULONG rc = 0;
    lpMapiMessage message = Read(session, walk.ids[0], MAPI_ENVELOPE_ONLY, &rc);
    EXPECT_EQ(rc, static_cast<ULONG>(MAPI_E_INVALID_MESSAGE));
    EXPECT_EQ(message, nullptr);
    mapi.FreeBuffer(message);
    EXPECT_EQ(mapi.DeleteMail(session, 0, const_cast<LPSTR>(walk.ids[1].c_str()), 0, 0),
              static_cast<ULONG>(MAPI_E_INVALID_MESSAGE));
    std::string log = ReadWholeFile(ServerDir() + "\\scripted.log");
    EXPECT_NE(log.find("COMMAND SELECT", log.find("COMMAND SELECT") + 1), std::string::npos)
        << log; // it did connect again
    for (const char *touch : {"UID STORE", "UID MOVE", "UID COPY"})
        EXPECT_EQ(log.find(touch), std::string::npos) << touch << "\n" << log;
    // The walk is of the new folder.
    EXPECT_EQ(Walk(mapi, session, UNREAD).ids, (std::vector<std::string>{"8.1", "8.2"}));
}

TEST_F(ImapStoreTest, SentMailIsAppendedToSent)
{
    const char *sink = getenv("QB_SMTP_DIR");
    ASSERT_NE(sink, nullptr);
    std::string port = ReadWholeFile(WindowsPath(sink) + "\\port");
    while (!port.empty() && (port.back() == '\n' || port.back() == '\r'))
        port.pop_back();
    SetText("SmtpServer", "localhost:" + port);
    SetText("SmtpSecurity", "none");
    SetText("Address", "alice@example.org");
    LHANDLE session = LogOn();
    MapiRecipDesc to = {};
    to.ulRecipClass = MAPI_TO;
    to.lpszName = const_cast<LPSTR>("Bob");
    to.lpszAddress = const_cast<LPSTR>("SMTP:bob@example.org");
    MapiMessage message = {};
    message.lpszSubject = const_cast<LPSTR>("Sent over IMAP");
    message.lpszNoteText = const_cast<LPSTR>("sent-marker\r\n");
    message.nRecipCount = 1;
    message.lpRecips = &to;
    ASSERT_EQ(mapi.SendMail(session, 0, &message, 0, 0), SUCCESS_SUCCESS);
    int inSent = 0;
    for (const char *sub : {"\\cur", "\\new"})
        for (const std::string &name : FilesIn(AliceFolder(".Sent") + sub))
            if (ReadWholeFile(AliceFolder(".Sent") + sub + "\\" + name).find("sent-marker") !=
                std::string::npos) {
                ++inSent;
                EXPECT_NE(name.find(":2,S"), std::string::npos) << name;
            }
    EXPECT_EQ(inSent, 1);
}

// ---- the logon dialog, driven as a user would ----

struct DialogStep {
    std::function<void(HWND)> act;
};
std::vector<DialogStep> *Steps = nullptr;
size_t NextStep = 0;
std::vector<std::string> *Reasons = nullptr;

BOOL CALLBACK FindLogon(HWND window, LPARAM lParam)
{
    if (IsWindowVisible(window) && GetDlgItem(window, IDC_MD_IMAP_PASSWORD) != nullptr) {
        *reinterpret_cast<HWND *>(lParam) = window;
        return FALSE;
    }
    return TRUE;
}

void CALLBACK DialogTick(HWND, UINT, UINT_PTR, DWORD)
{
    if (Steps == nullptr || NextStep >= Steps->size())
        return;
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindLogon, reinterpret_cast<LPARAM>(&dialog));
    if (dialog == nullptr)
        return;
    char reason[512] = "";
    GetDlgItemTextA(dialog, IDC_MD_IMAP_REASON, reason, sizeof reason);
    Reasons->push_back(reason);
    (*Steps)[NextStep++].act(dialog);
}

std::function<void(HWND)> Answer(const char *password, bool remember, int button = IDOK)
{
    return [=](HWND dialog) {
        SetDlgItemTextA(dialog, IDC_MD_IMAP_PASSWORD, password);
        CheckDlgButton(dialog, IDC_MD_IMAP_REMEMBER, remember ? BST_CHECKED : BST_UNCHECKED);
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
    };
}

TEST_F(ImapStoreTest, TheDialogAsksAgainAfterAWrongPasswordAndRemembers)
{
    ForgetImapPassword(PROFILE_KEY);
    std::vector<DialogStep> steps = {{Answer("wrong", false)}, {Answer("secret", true)}};
    std::vector<std::string> reasons;
    Steps = &steps;
    NextStep = 0;
    Reasons = &reasons;
    UINT_PTR timer = SetTimer(nullptr, 0, 30, DialogTick);
    LHANDLE session = 0;
    ULONG rc = LogOn(nullptr, MAPI_LOGON_UI, &session);
    KillTimer(nullptr, timer);
    Steps = nullptr;
    EXPECT_EQ(rc, SUCCESS_SUCCESS);
    ASSERT_EQ(reasons.size(), 2u);
    EXPECT_EQ(reasons[0], "");
    EXPECT_NE(reasons[1].find("refused the user name or password"), std::string::npos)
        << reasons[1];
    EXPECT_EQ(reasons[1].find("wrong"), std::string::npos);
    // Remembered, protected: a later logon needs no password.
    DWORD type = 0;
    std::string raw;
    ASSERT_TRUE(ReadRawValue(HKEY_CURRENT_USER, PROFILE_KEY, "ImapPassword", &type, &raw));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(raw.find("secret"), std::string::npos);
    LHANDLE later = 0;
    EXPECT_EQ(LogOn(nullptr, 0, &later), SUCCESS_SUCCESS);
}

TEST_F(ImapStoreTest, TheDialogTellsWhyTheCertificateIsRefused)
{
    SetText("CertificateSha256", "");
    std::vector<DialogStep> steps = {{Answer("secret", false, IDCANCEL)}};
    std::vector<std::string> reasons;
    Steps = &steps;
    NextStep = 0;
    Reasons = &reasons;
    UINT_PTR timer = SetTimer(nullptr, 0, 30, DialogTick);
    LHANDLE session = 0;
    ULONG rc = LogOn("secret", MAPI_LOGON_UI, &session);
    KillTimer(nullptr, timer);
    Steps = nullptr;
    EXPECT_EQ(rc, static_cast<ULONG>(MAPI_USER_ABORT));
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons[0], NetStatusText(NetStatus::CertUntrusted));
}

// ---- sending over an IMAP profile: the copies go to the server by APPEND ----

// The send tests' loopback SMTP server (tests/maildir_send/smtp_sink.py).
std::string SinkDir()
{
    const char *dir = getenv("QB_SMTP_DIR");
    return dir != nullptr ? WindowsPath(dir) : std::string();
}

// What the SMTP server took with `marker` in its text: the envelope lines and the data.
struct Taken {
    std::string envelope, data;
};
std::vector<Taken> TakenWith(const std::string &marker)
{
    std::vector<Taken> taken;
    std::string spool = SinkDir() + "\\spool";
    for (const std::string &eml : FilesIn(spool, "*.eml")) {
        std::string data = ReadWholeFile(spool + "\\" + eml);
        if (data.find(marker) != std::string::npos)
            taken.push_back(
                {ReadWholeFile(spool + "\\" + eml.substr(0, eml.size() - 4) + ".env"), data});
    }
    return taken;
}

// Alice's messages in a folder (".Sent", ".Drafts") with `marker` in their text: name, text.
std::vector<std::pair<std::string, std::string>> CopiesWith(const char *folder,
                                                            const std::string &marker)
{
    std::vector<std::pair<std::string, std::string>> copies;
    for (const char *sub : {"\\cur", "\\new"})
        for (const std::string &name : FilesIn(AliceFolder(folder) + sub)) {
            std::string text = ReadWholeFile(AliceFolder(folder) + sub + "\\" + name);
            if (text.find(marker) != std::string::npos)
                copies.push_back({name, text});
        }
    return copies;
}

// The message's header lines as Dovecot stores them (LF line ends), each line between two LFs.
std::string HeadOf(std::string message)
{
    message.erase(std::remove(message.begin(), message.end(), '\r'), message.end());
    return "\n" + message.substr(0, message.find("\n\n") + 1);
}

std::string FlagsOf(const std::string &name)
{
    size_t info = name.rfind(":2,");
    return info == std::string::npos ? "" : name.substr(info + 3);
}

class ImapSendTest : public ImapStoreTest {
protected:
    void SetUp() override
    {
        ImapStoreTest::SetUp();
        ASSERT_FALSE(SinkDir().empty()) << "QB_SMTP_DIR is not set";
        std::string port = ReadWholeFile(SinkDir() + "\\port");
        while (!port.empty() && (port.back() == '\n' || port.back() == '\r'))
            port.pop_back();
        ASSERT_FALSE(port.empty()) << "the SMTP server is not running";
        server = "localhost:" + port;
        SetText("SmtpServer", server);
        SetText("SmtpSecurity", "none");
        SetText("Address", "alice@example.org");
        send = reinterpret_cast<MAPISENDMAIL *>(
            reinterpret_cast<void (*)()>(GetProcAddress(mapi.module, "MAPISendMail")));
        ASSERT_NE(send, nullptr);
    }
    // The compose window, filled and sent as a user would.
    ULONG SendInTheWindow(LHANDLE session, MessageBoxRecorder &boxes, const char *to,
                          const char *subject, const char *text)
    {
        boxes.OnDialog([=](HWND dialog) {
            SetDlgItemTextA(dialog, IDC_COMPOSE_TO, to);
            SetDlgItemTextA(dialog, IDC_COMPOSE_SUBJECT, subject);
            SetDlgItemTextA(dialog, IDC_COMPOSE_TEXT, text);
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_COMPOSE_SEND, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_COMPOSE_SEND)));
        });
        char empty[1] = "";
        MapiMessage message = {};
        message.lpszSubject = empty;
        message.lpszNoteText = empty;
        return send(session, 0, &message, MAPI_DIALOG, 0);
    }

    std::string server;
    MAPISENDMAIL *send = nullptr;
};

TEST_F(ImapSendTest, BlindCopiesAreInTheFiledCopyOnly)
{
    LHANDLE session = LogOn();
    MapiRecipDesc recips[2] = {};
    recips[0].ulRecipClass = MAPI_TO;
    recips[0].lpszAddress = const_cast<LPSTR>("SMTP:bob@example.org");
    recips[1].ulRecipClass = MAPI_BCC;
    recips[1].lpszAddress = const_cast<LPSTR>("hidden@example.org");
    MapiMessage message = {};
    message.lpszSubject = const_cast<LPSTR>("With a blind copy");
    message.lpszNoteText = const_cast<LPSTR>("bcc-marker\r\n");
    message.nRecipCount = 2;
    message.lpRecips = recips;
    ASSERT_EQ(mapi.SendMail(session, 0, &message, 0, 0), SUCCESS_SUCCESS);

    std::vector<Taken> taken = TakenWith("bcc-marker");
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_NE(taken[0].envelope.find("RCPT hidden@example.org"), std::string::npos)
        << taken[0].envelope;
    EXPECT_EQ(taken[0].data.find("hidden@example.org"), std::string::npos) << "the Bcc stays blind";
    auto copies = CopiesWith(".Sent", "bcc-marker");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(FlagsOf(copies[0].first).find('S'), std::string::npos) << copies[0].first;
    EXPECT_NE(HeadOf(copies[0].second).find("\nBcc: hidden@example.org\n"), std::string::npos)
        << copies[0].second;
    EXPECT_TRUE(CopiesWith(".Drafts", "bcc-marker").empty());
}

TEST_F(ImapSendTest, AFailedSendIsFiledInDraftsOnTheServer)
{
    LHANDLE session = LogOn();
    MessageBoxRecorder boxes;
    EXPECT_EQ(SendInTheWindow(session, boxes, "refused@example.org", "Unsent", "draft-marker"),
              static_cast<ULONG>(MAPI_E_UNKNOWN_RECIPIENT));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const std::string &text = boxes.boxes[0].text;
    const std::string kept = "\r\n\r\nIt was kept in the folder Drafts on the mail server.";
    EXPECT_EQ(text.rfind("The message was not sent. The mail server " + server, 0), 0u) << text;
    ASSERT_GE(text.size(), kept.size());
    EXPECT_EQ(text.substr(text.size() - kept.size()), kept) << text;
    EXPECT_EQ(boxes.boxes[0].caption, "Maildir MAPI");
    EXPECT_TRUE(TakenWith("draft-marker").empty());
    EXPECT_TRUE(CopiesWith(".Sent", "draft-marker").empty()) << "an unsent message is not in Sent";
    auto drafts = CopiesWith(".Drafts", "draft-marker");
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_NE(FlagsOf(drafts[0].first).find('D'), std::string::npos) << drafts[0].first;
    EXPECT_NE(FlagsOf(drafts[0].first).find('S'), std::string::npos) << drafts[0].first;
    EXPECT_NE(HeadOf(drafts[0].second).find("\nSubject: Unsent\n"), std::string::npos)
        << drafts[0].second;
}

// The server refuses the APPEND (Sent's tmp/ is a file, so Dovecot cannot store there): the
// message went out once all the same, and the user is told that no copy was filed.
TEST_F(ImapSendTest, SentButNotFiledIsToldAndStillSucceeds)
{
    const std::string tmp = AliceFolder(".Sent") + "\\tmp", aside = tmp + "-aside";
    ASSERT_TRUE(MoveFileA(tmp.c_str(), aside.c_str()));
    ASSERT_TRUE(WriteWholeFile(tmp, "not a folder"));
    LHANDLE session = LogOn();
    MessageBoxRecorder boxes;
    ULONG rc =
        SendInTheWindow(session, boxes, "ann@example.org", "Sent, not filed", "unfiled-marker");
    DeleteFileA(tmp.c_str());
    MoveFileA(aside.c_str(), tmp.c_str()); // as Dovecot made it, owner and all
    EXPECT_EQ(rc, SUCCESS_SUCCESS);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "The message was sent, but no copy could be filed in the folder Sent.");
    EXPECT_EQ(boxes.boxes[0].caption, "Maildir MAPI");
    EXPECT_EQ(boxes.boxes[0].icon, static_cast<UINT>(MB_ICONEXCLAMATION));
    EXPECT_EQ(TakenWith("unfiled-marker").size(), 1u) << "sent once";
    EXPECT_TRUE(CopiesWith(".Sent", "unfiled-marker").empty());
    EXPECT_TRUE(CopiesWith(".Drafts", "unfiled-marker").empty());
}

} // namespace
