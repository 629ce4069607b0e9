// MDMAPI32.DLL over a joined profile: two throwaway Maildirs and alice's IMAP account on the
// real Dovecot behind one profile. One walk in delivery order across them, identifiers that
// name their mailbox and stay the same, reads, deletes and mark-read in the mailbox the
// message lives in, a mailbox that cannot be reached hiding no other, the refused lists told
// by name, the logon password for the first mailbox only, and sending as the first mailbox.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "build_paths.h"
#include "file_helpers.h"
#include "imap_fixture.h"
#include "maildir_fixture.h"
#include "msgbox_recorder.h"
#include "platform/password.h"
#include "registry_helpers.h"
#include "res/mdmapi_ids.h"

namespace {

const char JOINED[] = "joined-test";
const FLAGS UNREAD_LONG = MAPI_UNREAD_ONLY | MAPI_LONG_MSGID;
const FLAGS ENVELOPE_PEEK = MAPI_ENVELOPE_ONLY | MAPI_PEEK;
// A minute apart from one message to the next, so the order is the delivery time's alone.
const long long T0 = 1766300000;

std::string KeyOf(const std::string &profile) { return std::string(PROFILES_KEY) + "\\" + profile; }

void SetText(const std::string &profile, const char *name, const std::string &value)
{
    WriteRawValue(HKEY_CURRENT_USER, KeyOf(profile).c_str(), name, REG_SZ, value.c_str(),
                  static_cast<DWORD>(value.size() + 1));
}

// The profile's "Mailboxes" as REG_MULTI_SZ.
void SetMailboxes(const std::string &profile, const std::vector<std::string> &names)
{
    std::string data;
    for (const std::string &name : names)
        data += name + '\0';
    data += '\0';
    WriteRawValue(HKEY_CURRENT_USER, KeyOf(profile).c_str(), "Mailboxes", REG_MULTI_SZ, data.data(),
                  static_cast<DWORD>(data.size()));
}

// Alice on Dovecot over TLS, pinned; her password remembered unless told otherwise.
void SetImapProfile(const std::string &profile, bool remember = true)
{
    SetText(profile, "ImapServer", "localhost:" + std::to_string(ServerPort("imaps")));
    SetText(profile, "ImapUser", "alice");
    SetText(profile, "CertificateSha256", CertificateSha256Of("good"));
    if (remember)
        StoreImapPassword(KeyOf(profile).c_str(), "secret");
}

std::string Name(int minute, const char *tag)
{
    return std::to_string(T0 + 60LL * minute) + ".M1P1.qb-" + tag;
}

class JoinedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mapi.Load(MdmapiPath())) << MdmapiPath();
        ClearProfiles();
        ClearAlice();
        SetProfile("A", a.Path());
        SetProfile("B", b.Path());
        SetImapProfile("I");
        SetMailboxes(JOINED, {"A", "I", "B"});
    }
    void TearDown() override
    {
        for (LHANDLE session : sessions)
            mapi.Logoff(session, 0, 0, 0);
        ClearProfiles();
        ClearAlice();
    }
    ULONG LogOn(LHANDLE *session, FLAGS flags = 0, const char *password = nullptr,
                const char *profile = JOINED)
    {
        return LogOnInto(mapi, profile, password, flags, session, sessions);
    }
    LHANDLE LogOn()
    {
        LHANDLE session = 0;
        EXPECT_EQ(LogOn(&session), SUCCESS_SUCCESS);
        return session;
    }
    void LogOff(LHANDLE session)
    {
        EXPECT_EQ(mapi.Logoff(session, 0, 0, 0), SUCCESS_SUCCESS);
        sessions.erase(std::remove(sessions.begin(), sessions.end(), session), sessions.end());
    }
    std::string SubjectOf(LHANDLE session, const std::string &id, FLAGS flags = ENVELOPE_PEEK)
    {
        lpMapiMessage message = nullptr;
        ULONG rc = mapi.ReadMail(session, 0, const_cast<LPSTR>(id.c_str()), flags, 0, &message);
        EXPECT_EQ(rc, SUCCESS_SUCCESS) << id;
        std::string subject =
            message != nullptr && message->lpszSubject ? message->lpszSubject : "";
        mapi.FreeBuffer(message);
        return subject;
    }
    std::vector<std::string> Subjects(LHANDLE session, const WalkResult &walk)
    {
        std::vector<std::string> subjects;
        for (const std::string &id : walk.ids)
            subjects.push_back(SubjectOf(session, id));
        return subjects;
    }
    // Mail in all three, interleaved: A at minutes 0 and 3, alice at 1 and 4, B at 2. Alice's
    // arrive one after the other, as a server numbers mail that comes in.
    void DeliverInterleaved()
    {
        a.Deliver(Name(0, "a0"), MakeMessage("a@x", "m0"));
        std::string path = DeliverToAlice(Name(1, "i1"), MakeMessage("i@x", "m1"));
        TempMaildir::SetWriteTime(path, T0 + 60);
        LetDovecotNumber();
        b.Deliver(Name(2, "b2"), MakeMessage("b@x", "m2"));
        a.Deliver(Name(3, "a3"), MakeMessage("a@x", "m3"));
        path = DeliverToAlice(Name(4, "i4"), MakeMessage("i@x", "m4"));
        TempMaildir::SetWriteTime(path, T0 + 240);
    }

    // A session of alice's own: Dovecot gives what her INBOX holds its UIDs.
    void LetDovecotNumber()
    {
        LHANDLE session = 0;
        ASSERT_EQ(LogOn(&session, 0, nullptr, "I"), SUCCESS_SUCCESS);
        Walk(mapi, session, UNREAD_LONG);
        LogOff(session);
    }

    MapiLibrary mapi;
    TempMaildir a, b;
    std::vector<LHANDLE> sessions;
};

const std::vector<std::string> IN_ORDER = {"m0", "m1", "m2", "m3", "m4"};

TEST_F(JoinedTest, OneWalkInDeliveryOrderAcrossTheMailboxes)
{
    DeliverInterleaved();
    a.Deliver(Name(5, "seen"), MakeMessage("a@x", "read before"), ":2,S");
    LHANDLE session = LogOn();
    WalkResult walk = Walk(mapi, session, UNREAD_LONG);
    EXPECT_EQ(walk.end, static_cast<ULONG>(MAPI_E_NO_MESSAGES));
    EXPECT_EQ(Subjects(session, walk), IN_ORDER);
    // Each identifier names its mailbox, then that mailbox's own identifier.
    ASSERT_EQ(walk.ids.size(), 5u);
    EXPECT_EQ(walk.ids[0], "A\\" + Name(0, "a0"));
    EXPECT_EQ(walk.ids[1].rfind("I\\", 0), 0u) << walk.ids[1];
    EXPECT_EQ(walk.ids[2], "B\\" + Name(2, "b2"));
    EXPECT_EQ(walk.ids[3], "A\\" + Name(3, "a3"));
    EXPECT_EQ(walk.ids[4].rfind("I\\", 0), 0u) << walk.ids[4];
    // A walk seeded in the middle goes on from there.
    char next[MAPI_LONG_MSGID_SIZE] = "";
    ASSERT_EQ(mapi.FindNext(session, 0, nullptr, const_cast<LPSTR>(walk.ids[1].c_str()),
                            UNREAD_LONG, 0, next),
              SUCCESS_SUCCESS);
    EXPECT_EQ(next, walk.ids[2]);
}

TEST_F(JoinedTest, IdentifiersStayTheSameFromWalkToWalkAndSessionToSession)
{
    DeliverInterleaved();
    LHANDLE first = LogOn();
    WalkResult once = Walk(mapi, first, UNREAD_LONG);
    ASSERT_EQ(once.ids.size(), 5u);
    EXPECT_EQ(Walk(mapi, first, UNREAD_LONG).ids, once.ids);
    LogOff(first);
    LHANDLE second = LogOn();
    EXPECT_EQ(Walk(mapi, second, UNREAD_LONG).ids, once.ids);
    // An identifier from the earlier session reads the same message before any walk.
    LHANDLE third = LogOn();
    EXPECT_EQ(SubjectOf(third, once.ids[4]), "m4");
    EXPECT_EQ(SubjectOf(third, once.ids[2]), "m2");
}

TEST_F(JoinedTest, ShortIdentifiersThatDoNotFitAreCutAndStillFound)
{
    // A profile name this long leaves no room in 64 bytes for the mailbox's identifier.
    const std::string longName(100, 'L');
    SetProfile(longName, a.Path());
    SetMailboxes(JOINED, {longName, "B"});
    a.Deliver(Name(0, "a0"), MakeMessage("a@x", "m0"));
    b.Deliver(Name(1, "b1"), MakeMessage("b@x", "m1"));
    LHANDLE session = LogOn();
    WalkResult walk = Walk(mapi, session, MAPI_UNREAD_ONLY);
    ASSERT_EQ(walk.ids.size(), 2u);
    EXPECT_EQ(walk.end, static_cast<ULONG>(MAPI_E_NO_MESSAGES));
    EXPECT_EQ(walk.ids[0][0], '\\') << walk.ids[0];
    EXPECT_LT(walk.ids[0].size(), static_cast<size_t>(MAPI_SHORT_MSGID_SIZE));
    EXPECT_EQ(walk.ids[1], "B\\" + Name(1, "b1"));
    EXPECT_EQ(Subjects(session, walk), (std::vector<std::string>{"m0", "m1"}));
    // The same cut form in a new session, found there too.
    LHANDLE later = LogOn();
    EXPECT_EQ(SubjectOf(later, walk.ids[0]), "m0");
    EXPECT_EQ(Walk(mapi, later, MAPI_UNREAD_ONLY).ids, walk.ids);
}

TEST_F(JoinedTest, ReadDeleteAndMarkReadGoToTheMailboxTheMessageLivesIn)
{
    DeliverInterleaved();
    LHANDLE session = LogOn();
    WalkResult walk = Walk(mapi, session, UNREAD_LONG);
    ASSERT_EQ(walk.ids.size(), 5u);

    // Deleted: alice's into her Trash on the server, B's into B's .Trash; A keeps its own.
    EXPECT_EQ(mapi.DeleteMail(session, 0, const_cast<LPSTR>(walk.ids[1].c_str()), 0, 0),
              SUCCESS_SUCCESS);
    EXPECT_EQ(mapi.DeleteMail(session, 0, const_cast<LPSTR>(walk.ids[2].c_str()), 0, 0),
              SUCCESS_SUCCESS);
    EXPECT_EQ(FindAliceMessage("", Name(1, "i1")), "");
    int inTrash = 0;
    for (const char *sub : {"\\cur", "\\new"})
        for (const std::string &name : FilesIn(AliceFolder(".Trash") + sub))
            inTrash +=
                ReadWholeFile(AliceFolder(".Trash") + sub + "\\" + name).find("Subject: m1") !=
                std::string::npos;
    EXPECT_EQ(inTrash, 1);
    EXPECT_TRUE(FileExists(b.Path() + "\\.Trash\\new\\" + Name(2, "b2")));
    EXPECT_TRUE(FilesIn(b.Path() + "\\new").empty());
    EXPECT_EQ(FilesIn(a.Path() + "\\new").size(), 2u);
    EXPECT_FALSE(FileExists(a.Path() + "\\.Trash"));

    // Read without peeking: A's file takes S, alice's message \Seen, and nothing else changes.
    EXPECT_EQ(SubjectOf(session, walk.ids[0], MAPI_ENVELOPE_ONLY), "m0");
    EXPECT_EQ(SubjectOf(session, walk.ids[4], MAPI_ENVELOPE_ONLY), "m4");
    bool seen = false;
    for (const std::string &name : FilesIn(a.Path() + "\\cur"))
        seen |= name == Name(0, "a0") + ":2,S";
    EXPECT_TRUE(seen);
    EXPECT_NE(AliceFlags("", Name(4, "i4")).find('S'), std::string::npos);
    EXPECT_EQ(FilesIn(a.Path() + "\\new"), std::vector<std::string>{Name(3, "a3")});

    WalkResult after = Walk(mapi, session, UNREAD_LONG);
    EXPECT_EQ(after.ids, std::vector<std::string>{walk.ids[3]});
    EXPECT_EQ(after.end, static_cast<ULONG>(MAPI_E_NO_MESSAGES));
    // An identifier that names no mailbox of the profile touches nothing.
    lpMapiMessage message = nullptr;
    EXPECT_EQ(mapi.ReadMail(session, 0, const_cast<LPSTR>(("C\\" + Name(3, "a3")).c_str()),
                            ENVELOPE_PEEK, 0, &message),
              static_cast<ULONG>(MAPI_E_INVALID_MESSAGE));
    EXPECT_EQ(mapi.DeleteMail(session, 0, const_cast<LPSTR>(Name(3, "a3").c_str()), 0, 0),
              static_cast<ULONG>(MAPI_E_INVALID_MESSAGE));
    EXPECT_EQ(FilesIn(a.Path() + "\\new").size(), 1u);
}

TEST_F(JoinedTest, AnIMAPAccountThatCannotBeReachedHidesNoOtherMailbox)
{
    // A server that drops the connection in the middle of every walk.
    SetText("I", "ImapServer", "localhost:" + std::to_string(ServerPort("scripted")));
    SetText("I", "ImapSecurity", "none");
    const DWORD allowPlain = 1; // the scripted server speaks no TLS
    WriteRawValue(HKEY_CURRENT_USER, KeyOf("I").c_str(), "AllowPlainPassword", REG_DWORD,
                  &allowPlain, sizeof allowPlain);
    SetText("I", "ImapUser", "drop");
    StoreImapPassword(KeyOf("I").c_str(), "pa\"ss\\word");
    a.Deliver(Name(0, "a0"), MakeMessage("a@x", "m0"));
    b.Deliver(Name(2, "b2"), MakeMessage("b@x", "m2"));
    LHANDLE session = LogOn();
    WalkResult walk = Walk(mapi, session, UNREAD_LONG);
    EXPECT_EQ(Subjects(session, walk), (std::vector<std::string>{"m0", "m2"}));
    // Not "no more messages": the caller knows the list is not the whole mail.
    EXPECT_EQ(walk.end, static_cast<ULONG>(MAPI_E_NETWORK_FAILURE));
    EXPECT_EQ(Walk(mapi, session, UNREAD_LONG).end, static_cast<ULONG>(MAPI_E_NETWORK_FAILURE));
}

TEST_F(JoinedTest, AMaildirThatIsGoneHidesNoOtherMailbox)
{
    DeliverInterleaved();
    LHANDLE session = LogOn();
    ASSERT_EQ(Walk(mapi, session, UNREAD_LONG).ids.size(), 5u);
    // The folder goes away (an unplugged drive, a share that dropped) while the session lives.
    std::string away = a.Path() + "-away";
    ASSERT_TRUE(MoveFileA(a.Path().c_str(), away.c_str()));
    WalkResult walk = Walk(mapi, session, UNREAD_LONG);
    MoveFileA(away.c_str(), a.Path().c_str());
    EXPECT_EQ(Subjects(session, walk), (std::vector<std::string>{"m1", "m2", "m4"}));
    EXPECT_NE(walk.end, static_cast<ULONG>(MAPI_E_NO_MESSAGES));
    EXPECT_NE(walk.end, static_cast<ULONG>(SUCCESS_SUCCESS));
    // Back again: the whole list, and a good end.
    WalkResult back = Walk(mapi, session, UNREAD_LONG);
    EXPECT_EQ(back.ids.size(), 5u);
    EXPECT_EQ(back.end, static_cast<ULONG>(MAPI_E_NO_MESSAGES));
}

struct RefusedList {
    std::vector<std::string> mailboxes;
    const char *told; // what the box says after the profile's name
};

TEST_F(JoinedTest, AListThatCannotBeOpenedRefusesTheLogonByName)
{
    SetMailboxes("J2", {"A"}); // another joined profile
    const RefusedList cases[] = {
        {{"A", "Nowhere"},
         "joins the mailbox \"Nowhere\", but there is no mail profile of that name."},
        {{"A", JOINED}, "lists itself in its Mailboxes."},
        {{"A", "J2"},
         "joins \"J2\", which joins mailboxes itself: only Maildirs and IMAP accounts can be joined."},
        {{"A", "B", "a"}, "joins the mailbox \"a\" twice."},
        {{}, "joins no mailboxes: its Mailboxes is not a list (REG_MULTI_SZ) of profile names."},
        {{"bad\\name"},
         "joins the mailbox \"bad\\name\", but there is no mail profile of that name."},
    };
    for (const RefusedList &c : cases) {
        SetMailboxes(JOINED, c.mailboxes);
        LHANDLE session = 0;
        // Without a dialog allowed: refused, and nothing shown.
        {
            MessageBoxRecorder boxes;
            EXPECT_EQ(LogOn(&session, 0), static_cast<ULONG>(MAPI_E_LOGON_FAILURE)) << c.told;
            EXPECT_TRUE(boxes.boxes.empty());
        }
        MessageBoxRecorder boxes;
        EXPECT_EQ(LogOn(&session, MAPI_LOGON_UI), static_cast<ULONG>(MAPI_E_LOGON_FAILURE))
            << c.told;
        ASSERT_EQ(boxes.boxes.size(), 1u) << c.told;
        EXPECT_EQ(boxes.boxes[0].caption, "Maildir MAPI");
        EXPECT_EQ(boxes.boxes[0].text,
                  std::string("The mail profile \"") + JOINED + "\" " + c.told);
        EXPECT_EQ(boxes.boxes[0].icon, static_cast<UINT>(MB_ICONHAND));
    }
    // A Mailboxes that is not a list of names.
    SetText(JOINED, "Mailboxes", "A");
    LHANDLE session = 0;
    EXPECT_EQ(LogOn(&session, 0), static_cast<ULONG>(MAPI_E_LOGON_FAILURE));
}

TEST_F(JoinedTest, ThePasswordGivenToTheLogonGoesToTheFirstMailboxOnly)
{
    ForgetImapPassword(KeyOf("I").c_str());
    a.Deliver(Name(0, "a0"), MakeMessage("a@x", "m0"));
    std::string path = DeliverToAlice(Name(1, "i1"), MakeMessage("i@x", "m1"));
    TempMaildir::SetWriteTime(path, T0 + 60);
    LHANDLE session = 0;
    // Alice second: the password is not hers to take, and nothing is kept to log her on.
    EXPECT_EQ(LogOn(&session, 0, "secret"), static_cast<ULONG>(MAPI_E_LOGON_FAILURE));
    // Alice first: it is.
    SetMailboxes(JOINED, {"I", "A"});
    ASSERT_EQ(LogOn(&session, 0, "secret"), SUCCESS_SUCCESS);
    EXPECT_EQ(Subjects(session, Walk(mapi, session, UNREAD_LONG)),
              (std::vector<std::string>{"m0", "m1"}));
}

TEST_F(JoinedTest, TheLogonDialogNamesTheAccountItAsksFor)
{
    ForgetImapPassword(KeyOf("I").c_str());
    MessageBoxRecorder boxes;
    int asked = 0;
    std::string prompt;
    boxes.OnDialog([&](HWND dialog) {
        ++asked;
        char text[512] = "";
        GetDlgItemTextA(dialog, IDC_MD_IMAP_PROMPT, text, sizeof text);
        prompt = text;
        SetDlgItemTextA(dialog, IDC_MD_IMAP_PASSWORD, "secret");
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    LHANDLE session = 0;
    ASSERT_EQ(LogOn(&session, MAPI_LOGON_UI), SUCCESS_SUCCESS);
    EXPECT_EQ(asked, 1);
    EXPECT_NE(prompt.find("alice"), std::string::npos) << prompt;
    EXPECT_NE(prompt.find("localhost"), std::string::npos) << prompt;
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(JoinedTest, SendingGoesOutAsTheFirstMailboxAndIsFiledThere)
{
    const char *sink = getenv("QB_SMTP_DIR");
    ASSERT_NE(sink, nullptr);
    std::string port = ReadWholeFile(WindowsPath(sink) + "\\port");
    while (!port.empty() && (port.back() == '\n' || port.back() == '\r'))
        port.pop_back();
    SetText("A", "SmtpServer", "localhost:" + port);
    SetText("A", "Address", "first@example.org");
    SetText("B", "SmtpServer", "nowhere.invalid");
    LHANDLE session = LogOn();
    MapiRecipDesc to = {};
    to.ulRecipClass = MAPI_TO;
    to.lpszAddress = const_cast<LPSTR>("SMTP:bob@example.org");
    MapiMessage message = {};
    message.lpszSubject = const_cast<LPSTR>("Sent joined");
    message.lpszNoteText = const_cast<LPSTR>("joined-marker\r\n");
    message.nRecipCount = 1;
    message.lpRecips = &to;
    ASSERT_EQ(mapi.SendMail(session, 0, &message, 0, 0), SUCCESS_SUCCESS);
    std::vector<std::string> filed = FilesIn(a.Path() + "\\.Sent\\cur");
    ASSERT_EQ(filed.size(), 1u);
    std::string copy = ReadWholeFile(a.Path() + "\\.Sent\\cur\\" + filed[0]);
    EXPECT_NE(copy.find("joined-marker"), std::string::npos);
    EXPECT_NE(copy.find("From: first@example.org"), std::string::npos) << copy.substr(0, 400);
    EXPECT_FALSE(FileExists(b.Path() + "\\.Sent"));

    // The joined profile's own values, once it has them: its Address signs; still filed in A.
    SetText(JOINED, "SmtpServer", "localhost:" + port);
    SetText(JOINED, "SmtpSecurity", "none");
    SetText(JOINED, "Address", "joined@example.org");
    LHANDLE own = LogOn();
    ASSERT_EQ(mapi.SendMail(own, 0, &message, 0, 0), SUCCESS_SUCCESS);
    filed = FilesIn(a.Path() + "\\.Sent\\cur");
    ASSERT_EQ(filed.size(), 2u);
    bool signedJoined = false;
    for (const std::string &name : filed)
        signedJoined |=
            ReadWholeFile(a.Path() + "\\.Sent\\cur\\" + name).find("From: joined@example.org") !=
            std::string::npos;
    EXPECT_TRUE(signedJoined);
}

} // namespace
