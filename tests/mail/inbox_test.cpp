/*
 * Drives CheckForNewMail against a fake MAPI library and checks the tracked list, the counts, the
 * blink flags, the beeps, the tip text and the NumNew value in the registry. A test puts messages
 * into the fake store, sets LastInbox, runs one or more checks and reads the globals they leave
 * behind. New or old is decided by comparing ArrivedAt with LastInbox as text, so the fixture
 * swaps the clock for one that tests move by hand. List, counts, FirstScan and clock are shared
 * globals, which SetUp brings to a known start.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "app/mainwnd.h"
#include "fake_library.h"
#include "mail/inbox.h"
#include "mail/inbox_testing.h"
#include "mail/mapi_binding.h"
#include "mail/tip_text.h"
#include "msgbox_recorder.h"
#include "notify/check_notifications.h"
#include "outward_recorder.h"
#include "registry_helpers.h"
#include "settings/settings.h"

namespace {

time_t Now;
time_t FakeNow() { return Now; }

// 1996/03/28 around noon: a start time whose texts lie in the same year everywhere.
constexpr time_t StartTime = 828014400;

std::string NowText()
{
    char text[30];
    FormatLocalNow(text, sizeof text);
    return text;
}

// Each test starts with the fake library bound, a session open, an empty list and FirstScan set,
// so its first successful check dates messages by their received dates.
class InboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppSettings = DefaultSettings();
        // With Audio on and the media file, the envelope and the custom-only rule off, a
        // notification shows up as one counted MessageBeep.
        AppSettings.Audio = 1;
        AppSettings.PlayMediaFile = 0;
        AppSettings.DisplayEnvelope = 0;
        AppSettings.OnlyNotifyCustom = 0;
        AppSettings.LastInbox[0] = '\0';
        lstrcpynA(AppSettings.MapiDLL, FakeMapiPath().c_str(), MAPIDLL_SIZE);
        InstanceHandle = GetModuleHandleA(nullptr);
        CheckListener = &NotificationListener; // as the main window puts it in at start
        window =
            CreateWindowA("STATIC", "main", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(BindMapi(), BIND_OK);
        ASSERT_TRUE(LogOnMapi(window));
        // The logon above went through the fake as well; clearing it here lets tests compare the
        // whole log and number calls from 1.
        fake.Reset();
        ReleaseInboxList();
        FirstScan = 1;
        NumNew = UnreadCount = 0;
        Acknowledged = Blinking = 0;
        Now = StartTime;
        savedClock = CurrentTime;
        CurrentTime = FakeNow;
        DeleteRegTree(HKEY_CURRENT_USER, SettingsKeyPath);
    }
    void TearDown() override
    {
        CurrentTime = savedClock;
        InboxAllocate = std::calloc;
        ReleaseInboxList();
        // The session is closed while the library is still bound and the owner window still
        // exists; after UnbindMapi the entry point for the logoff would be gone.
        LogOffMapi(window);
        UnbindMapi();
        DestroyWindow(window);
    }

    void Check(bool notifyAgain = false) { CheckForNewMail(window, notifyAgain); }
    void SetLastInbox(const std::string &text)
    {
        lstrcpynA(AppSettings.LastInbox, text.c_str(), LASTINBOX_SIZE);
    }
    // As Run Mail does: a minute later, LastInbox becomes the time of day.
    void RunMail()
    {
        Now += 60;
        SetLastInbox(NowText());
        // The second minute sets the next check apart from LastInbox. With a start of 12:00:00,
        // LastInbox becomes 12:01:00 and a message first seen next is dated 12:02:00, thus new,
        // while one dated 12:00:00 is old.
        Now += 60;
    }
    LONG StateOf(const char *id)
    {
        InboxEntry *e = FindInboxEntry(InboxList, id);
        return e != nullptr ? e->State : -1;
    }
    std::vector<std::string> Ids()
    {
        std::vector<std::string> ids;
        for (InboxEntry *e = InboxList; e != nullptr; e = e->Next)
            ids.push_back(e->MessageId);
        return ids;
    }
    // Reads the value back raw and demands a REG_DWORD of four bytes; -999, which no count can be,
    // marks a missing or misshapen value.
    LONG StoredNumNew()
    {
        DWORD type = 0;
        std::string data;
        if (!ReadRawValue(HKEY_CURRENT_USER, SettingsKeyPath, "NumNew", &type, &data) ||
            type != REG_DWORD || data.size() != 4)
            return -999;
        return *reinterpret_cast<const LONG *>(data.data());
    }
    int Beeps() const { return outward.Count("MessageBeep"); }

    FakeMapi fake;
    OutwardRecorder outward;
    HWND window = nullptr;
    time_t (*savedClock)() = nullptr;
};

// The received dates have no seconds, but LastInbox does. As text, "1996/03/28 10:15" is a prefix
// of "1996/03/28 10:15:30" and sorts before it, so b is old whatever its second was; 10:16 sorts
// after it, which makes c the one new message.
TEST_F(InboxTest, FirstScanComparesReceivedDatesWithLastInbox)
{
    SetLastInbox("1996/03/28 10:15:30");
    fake.Add("a", "Ann", "earlier", "1996/03/28 10:14");
    fake.Add("b", "Bob", "same minute", "1996/03/28 10:15");
    fake.Add("c", "Cy", "later", "1996/03/28 10:16");
    Check();

    EXPECT_EQ(Ids(), (std::vector<std::string>{"c", "b", "a"})); // newest first-seen at the head
    EXPECT_EQ(StateOf("a"), OldUnread);
    EXPECT_EQ(StateOf("b"), OldUnread);
    EXPECT_EQ(StateOf("c"), New);
    EXPECT_STREQ(FindInboxEntry(InboxList, "c")->ArrivedAt, "1996/03/28 10:16");
    EXPECT_EQ(NumNew, 1);
    EXPECT_EQ(UnreadCount, 3);
    EXPECT_EQ(FirstScan, 0);
    EXPECT_EQ(Beeps(), 1);
    EXPECT_EQ(Acknowledged, 0);
    EXPECT_EQ(Blinking, 1);
    EXPECT_EQ(StoredNumNew(), 1);
    EXPECT_EQ(fake.Outstanding(), 0);
}

// Once the first scan is over, a message is dated by the check that first finds it. Its own date
// of 1990 would make the first one old, yet it is new; a date of 2100 would make the second one
// new, yet it is old, because the check's 1996 time sorts before the LastInbox of 2099.
TEST_F(InboxTest, LaterChecksDateArrivalByTheCheckNotTheMessage)
{
    SetLastInbox("1996/03/28 00:00:00");
    Check(); // the first scan, with nothing in the Inbox
    fake.Add("old-date", "Ann", "sent long ago", "1990/01/01 00:00");
    Check();
    EXPECT_EQ(StateOf("old-date"), New);
    EXPECT_EQ(FindInboxEntry(InboxList, "old-date")->ArrivedAt, NowText());

    SetLastInbox("2099/01/01 00:00:00"); // the check's time sorts before it
    fake.Add("future", "Bob", "dated ahead", "2100/01/01 00:00");
    Check();
    EXPECT_EQ(StateOf("future"), OldUnread);
    // States are worked out again at a later check: this entry was new a moment ago and turns old
    // because LastInbox moved past its ArrivedAt.
    EXPECT_EQ(StateOf("old-date"), OldUnread);
    EXPECT_EQ(NumNew, 0);
    EXPECT_EQ(UnreadCount, 2);
}

TEST_F(InboxTest, EmptyLastInboxNotifiesEveryMessageOnce)
{
    fake.Add("a", "Ann", "one", "1990/01/01 00:00");
    fake.Add("b", "Bob", "two", "");
    Check();
    EXPECT_EQ(StateOf("a"), New);
    EXPECT_EQ(StateOf("b"), New);
    EXPECT_EQ(NumNew, 2);
    EXPECT_EQ(Beeps(), 1); // once per check, not per message

    Acknowledged = 1; // the user clicked the icon
    Blinking = 0;
    Check();
    EXPECT_EQ(NumNew, 2);
    EXPECT_EQ(UnreadCount, 2);
    EXPECT_EQ(Beeps(), 1);
    EXPECT_EQ(Acknowledged, 1);
    EXPECT_EQ(Blinking, 0);
}

TEST_F(InboxTest, MessageReadElsewhereIsDropped)
{
    fake.Add("a");
    fake.Add("b");
    Check();
    fake.Remove("a");
    Check();
    EXPECT_EQ(FindInboxEntry(InboxList, "a"), nullptr);
    EXPECT_EQ(Ids(), std::vector<std::string>{"b"});
    EXPECT_EQ(NumNew, 1);
    EXPECT_EQ(UnreadCount, 1);
    EXPECT_EQ(StoredNumNew(), 1);
}

TEST_F(InboxTest, RunMailMakesEverythingOld)
{
    fake.Add("a");
    Check();
    fake.Add("b");
    Now += 60;
    Check();
    ASSERT_EQ(NumNew, 2);
    ASSERT_EQ(Blinking, 1);

    // Nothing leaves the store here; moving LastInbox alone turns both entries old. The check then
    // finds no new message, so it stops the blinking and sets Acknowledged itself.
    RunMail();
    Check();
    EXPECT_EQ(StateOf("a"), OldUnread);
    EXPECT_EQ(StateOf("b"), OldUnread);
    EXPECT_EQ(NumNew, 0);
    EXPECT_EQ(UnreadCount, 2);
    EXPECT_EQ(Acknowledged, 1);
    EXPECT_EQ(Blinking, 0);
    EXPECT_EQ(StoredNumNew(), 0);

    fake.Add("c"); // after Run Mail: new again
    Check();
    EXPECT_EQ(StateOf("c"), New);
    EXPECT_EQ(NumNew, 1);
    EXPECT_EQ(Blinking, 1);
}

// A dismissed entry must stay in the list although it counts nowhere: if it were dropped, a later
// walk that returns the message could take it for a new one.
TEST_F(InboxTest, DismissedIsNeverCountedChangedOrRemoved)
{
    fake.Add("a");
    fake.Add("b");
    Check();
    FindInboxEntry(InboxList, "a")->State = Dismissed;
    Check();
    EXPECT_EQ(StateOf("a"), Dismissed);
    EXPECT_EQ(NumNew, 1);
    EXPECT_EQ(UnreadCount, 1);

    fake.Remove("a"); // read elsewhere: the hidden entry stays all the same
    RunMail();
    Check(true);
    EXPECT_EQ(StateOf("a"), Dismissed);
    EXPECT_EQ(StateOf("b"), OldUnread);
    EXPECT_EQ(NumNew, 0);
    EXPECT_EQ(UnreadCount, 1);
    EXPECT_EQ(Beeps(), 1);
}

// Notifying again repeats the sound for messages that are still new, but respects an earlier
// click: Acknowledged and Blinking stay as the user left them.
TEST_F(InboxTest, NotifyAgainRepeatsWithoutTheBlink)
{
    fake.Add("a");
    fake.Add("b");
    Check();
    ASSERT_EQ(Beeps(), 1);
    Acknowledged = 1;
    Blinking = 0;

    Check(true);
    EXPECT_EQ(Beeps(), 2); // once for both
    EXPECT_EQ(StateOf("a"), New);
    EXPECT_EQ(StateOf("b"), New);
    EXPECT_EQ(NumNew, 2);
    EXPECT_EQ(Acknowledged, 1);
    EXPECT_EQ(Blinking, 0);

    RunMail();
    Check(true); // nothing new: nothing to notify again
    EXPECT_EQ(Beeps(), 2);
    EXPECT_EQ(NumNew, 0);
}

TEST_F(InboxTest, NotifyAgainBeforeAnyClickKeepsBlinking)
{
    fake.Add("a");
    Check();
    Check(true);
    EXPECT_EQ(Acknowledged, 0);
    EXPECT_EQ(Blinking, 1);
}

TEST_F(InboxTest, DefaultNotificationFollowsTheSettings)
{
    AppSettings.Audio = 0;
    fake.Add("a");
    Check();
    EXPECT_EQ(Beeps(), 0);
    EXPECT_EQ(Blinking, 1); // notified, only silently

    ReleaseInboxList();
    Acknowledged = Blinking = 0;
    AppSettings.Audio = 1;
    AppSettings.OnlyNotifyCustom = 1; // no rule matches: counted but not notified
    Check();
    EXPECT_EQ(NumNew, 1);
    EXPECT_EQ(Beeps(), 0);
    EXPECT_EQ(Acknowledged, 0);
    EXPECT_EQ(Blinking, 0);
}

// Compares the complete call log. Each MAPIFindNext after the first is seeded with the identifier
// found before it, and a message is read and freed before the next is looked for. Of the MAPI
// flags, 0x4020 joins MAPI_LONG_MSGID with MAPI_UNREAD_ONLY, and 0xc0 joins MAPI_PEEK with
// MAPI_ENVELOPE_ONLY, so reading an envelope does not mark the message as read.
TEST_F(InboxTest, WalkCallsAskForUnreadEnvelopesOnly)
{
    fake.Add("first");
    fake.Add("second");
    Check();
    char ui[16];
    wsprintfA(ui, "0x%lx", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(window)));
    std::string s = std::string("session=0x5150 ui=") + ui;
    EXPECT_EQ(fake.Log(), "MAPIFindNext " + s +
                              " type=null seed=\"\" flags=0x4020 reserved=0\n"
                              "MAPIReadMail " +
                              s +
                              " id=\"first\" flags=0xc0 reserved=0\n"
                              "MAPIFreeBuffer\n"
                              "MAPIFindNext " +
                              s +
                              " type=null seed=\"first\" flags=0x4020 reserved=0\n"
                              "MAPIReadMail " +
                              s +
                              " id=\"second\" flags=0xc0 reserved=0\n"
                              "MAPIFreeBuffer\n"
                              "MAPIFindNext " +
                              s + " type=null seed=\"second\" flags=0x4020 reserved=0\n");
}

// A walk that ends in an error other than "no more messages" (the connection dropped) leaves
// the entries it did not reach as they were: nothing removed, nothing notified again when the
// mail comes back; the tip says the mail is not reachable until a check reaches it.
TEST_F(InboxTest, WalkEndedByAnErrorKeepsWhatItDidNotReach)
{
    struct Case {
        ULONG error;
        int failingCall; // of MAPIFindNext in the failing check
    } cases[] = {
        {MAPI_E_FAILURE, 2},             // after the first message
        {MAPI_E_NETWORK_FAILURE, 1},     // before any
        {MAPI_E_INSUFFICIENT_MEMORY, 5}, // in place of the end of the walk
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "error " << c.error << " at call " << c.failingCall);
        fake.Reset();
        ReleaseInboxList();
        FirstScan = 1;
        SetLastInbox("");
        const int beeps = Beeps();
        for (const char *id : {"a", "b", "c", "d"})
            fake.Add(id);
        Check();
        RunMail();
        Check();
        fake.Add("e"); // arrives after Run Mail: new
        Check();
        ASSERT_EQ(NumNew, 1);
        ASSERT_EQ(UnreadCount, 5);
        ASSERT_EQ(Beeps(), beeps + 2);

        fake.Remove("a"); // read elsewhere meanwhile: kept until a check reaches it
        // The fake numbers calls since its last Reset. The three checks above made 5, 5 and 6
        // calls, so failing call 2 is number 18 overall. With a gone, the walk needs four calls
        // for b to e and a fifth for the end, which is where the last case fails.
        fake.SetResult("MAPIFindNext", fake.CallCount("MAPIFindNext") + c.failingCall, c.error);
        Check();
        // The entry a stays even in the last case, where the walk passed all the remaining
        // messages: an entry that was not met is dropped only after a walk that ends with "no more
        // messages".
        EXPECT_EQ(Ids(), (std::vector<std::string>{"e", "d", "c", "b", "a"}));
        EXPECT_EQ(StateOf("e"), New);
        EXPECT_EQ(StateOf("c"), OldUnread);
        EXPECT_EQ(NumNew, 1);
        EXPECT_EQ(UnreadCount, 5);
        EXPECT_EQ(MailUnreachable, 1);
        EXPECT_STREQ(TipText, "1 new, 5 unread - mail not reachable");
        EXPECT_EQ(Beeps(), beeps + 2) << "nothing notified again";
        EXPECT_EQ(StoredNumNew(), 1);

        Check(); // the mail is back: the message read elsewhere goes, nothing is notified
        EXPECT_EQ(Ids(), (std::vector<std::string>{"e", "d", "c", "b"}));
        EXPECT_EQ(StateOf("e"), New);
        EXPECT_EQ(NumNew, 1);
        EXPECT_EQ(UnreadCount, 4);
        EXPECT_EQ(MailUnreachable, 0);
        EXPECT_STREQ(TipText, "1 new, 4 unread");
        EXPECT_EQ(Beeps(), beeps + 2);
    }
}

// Without ShowUnread the tip is a sentence; the note follows it all the same, and a recount
// between checks (the envelope window's) keeps it while the mail is not reachable.
TEST_F(InboxTest, TipSaysTheMailIsNotReachableAfterTheLastKnownCounts)
{
    AppSettings.ShowUnread = 0;
    fake.Add("a");
    fake.Add("b");
    Check();
    EXPECT_STREQ(TipText, "You have 2 new messages.");
    fake.SetResult("MAPIFindNext", fake.CallCount("MAPIFindNext") + 1, MAPI_E_NETWORK_FAILURE);
    Check();
    EXPECT_STREQ(TipText, "You have 2 new messages. - mail not reachable");
    // RecountMessages works from the list without a walk, so it can bring the count from 2 to 1
    // but learns nothing about the mail and must keep the note.
    FindInboxEntry(InboxList, "a")->State = Dismissed;
    RecountMessages();
    EXPECT_STREQ(TipText, "You have 1 new message. - mail not reachable");
    Check();
    EXPECT_STREQ(TipText, "You have 1 new message.");
    EXPECT_EQ(Beeps(), 1);
}

// The first check after start dates messages by their received dates; one that could not
// reach the mail leaves that to the first check that does, so old mail is not made new.
TEST_F(InboxTest, FirstScanWaitsForACheckThatReachesTheMail)
{
    SetLastInbox("1996/03/28 10:15:30");
    fake.Add("old", "Ann", "Hello", "1996/03/28 09:00");
    fake.Add("new", "Bob", "Hi", "1996/03/28 11:00");
    fake.SetResult("MAPIFindNext", 1, MAPI_E_NETWORK_FAILURE);
    Check();
    EXPECT_EQ(InboxList, nullptr);
    EXPECT_EQ(FirstScan, 1);
    EXPECT_EQ(MailUnreachable, 1);
    // If the failed check had cleared FirstScan, this one would date both messages by its own time
    // and give them the same state. By their received dates, 09:00 falls before the LastInbox of
    // 10:15:30 and 11:00 after it.
    Now += 3600;
    Check();
    EXPECT_EQ(FirstScan, 0);
    EXPECT_EQ(StateOf("old"), OldUnread);
    EXPECT_EQ(StateOf("new"), New);
    EXPECT_EQ(NumNew, 1);
}

// A message whose envelope cannot be read is still entered under its identifier, so later checks
// know it. The failed read gave no buffer to return, hence the single MAPIFreeBuffer call, for b.
TEST_F(InboxTest, FailedReadIsTrackedWithEmptyValues)
{
    SetLastInbox("1996/03/28 10:15:30");
    fake.Add("a", "Ann", "Hello", "1996/03/29 09:00", 2);
    fake.Add("b", "Bob", "Hi", "1996/03/29 09:00", 1);
    fake.SetResult("MAPIReadMail", 1, MAPI_E_INSUFFICIENT_MEMORY);
    Check();
    InboxEntry *a = FindInboxEntry(InboxList, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->Author, "");
    EXPECT_STREQ(a->Subject, "");
    EXPECT_STREQ(a->Received, "");
    EXPECT_STREQ(a->ArrivedAt, "");
    EXPECT_EQ(a->AttachmentCount, 0);
    EXPECT_EQ(a->State, OldUnread); // an empty date sorts before any LastInbox
    EXPECT_STREQ(FindInboxEntry(InboxList, "b")->Author, "Bob");
    EXPECT_EQ(fake.CallCount("MAPIFreeBuffer"), 1);
}

// Freeing comes after the message is entered, so b is already in the list when its free fails. The
// walk stops there and never asks for c, which makes two MAPIFindNext calls.
TEST_F(InboxTest, FailedFreeBufferEndsTheWalkAfterThatMessage)
{
    fake.Add("a");
    fake.Add("b");
    fake.Add("c");
    fake.SetResult("MAPIFreeBuffer", 2, MAPI_E_FAILURE);
    Check();
    EXPECT_EQ(Ids(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(fake.CallCount("MAPIFindNext"), 2);
    EXPECT_EQ(NumNew, 2);
}

// Fails one call at a time in a walk of three messages, which takes four MAPIFindNext calls. A
// failed find keeps what came before it, a failed read still keeps the message, and a failed free
// keeps the message it belongs to but ends the walk.
TEST_F(InboxTest, AnErrorAtAnyCallOfAWalkLeavesASoundListAndTheNextCheckWhole)
{
    struct Case {
        const char *function;
        int call;
        std::vector<std::string> kept; // newest first
    } cases[] = {
        {"MAPIFindNext", 1, {}},
        {"MAPIFindNext", 2, {"m1"}},
        {"MAPIFindNext", 3, {"m2", "m1"}},
        {"MAPIFindNext", 4, {"m3", "m2", "m1"}}, // the end of the walk failing differently
        {"MAPIReadMail", 1, {"m3", "m2", "m1"}},
        {"MAPIReadMail", 2, {"m3", "m2", "m1"}},
        {"MAPIReadMail", 3, {"m3", "m2", "m1"}},
        {"MAPIFreeBuffer", 1, {"m1"}},
        {"MAPIFreeBuffer", 2, {"m2", "m1"}},
        {"MAPIFreeBuffer", 3, {"m3", "m2", "m1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.function << " call " << c.call);
        fake.Reset();
        ReleaseInboxList();
        FirstScan = 1;
        // A message without originator or texts, one with some texts missing, a whole one.
        fake.AddMessage("m1", nullptr, nullptr, nullptr, 0, FALSE);
        fake.AddMessage("m2", "Bob", nullptr, nullptr, 3, TRUE);
        fake.Add("m3");
        fake.SetResult(c.function, c.call, MAPI_E_FAILURE);
        Check();
        EXPECT_EQ(Ids(), c.kept);
        EXPECT_EQ(NumNew, static_cast<LONG>(c.kept.size()));
        EXPECT_EQ(UnreadCount, static_cast<LONG>(c.kept.size()));
        if (strcmp(c.function, "MAPIFreeBuffer") != 0) {
            EXPECT_EQ(fake.Outstanding(), 0) << "every message read was given back";
        }
        for (InboxEntry *e = InboxList; e != nullptr; e = e->Next) {
            EXPECT_LT(strlen(e->Author), static_cast<size_t>(AUTHOR_SIZE));
            EXPECT_LT(strlen(e->Subject), static_cast<size_t>(SUBJECT_SIZE));
        }
        Check(); // the fault has passed: the next check finds everything
        EXPECT_EQ(Ids().size(), 3u);
        EXPECT_EQ(UnreadCount, 3);
    }
}

// Author and Subject keep 49 characters, Received the 16 of date and minute, and ArrivedAt, taken
// from the message on a first scan, 23. The attachment count is held at SHRT_MAX, 32767: merely
// cut to 16 bits, 70000 would turn into 4464.
TEST_F(InboxTest, EnvelopeTextsAreCutToTheirFields)
{
    std::string longText(60, 'x');
    fake.Add("long", longText.c_str(), (longText + "s").c_str(), "1996/03/28 10:15 and more text",
             3);
    fake.Add("no-originator", "ignored", nullptr, nullptr, 0, false);
    fake.Add("no-name", nullptr, "Subject", "1996/03/28 10:15", 70000);
    Check();

    InboxEntry *e = FindInboxEntry(InboxList, "long");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->Author), std::string(49, 'x'));
    EXPECT_EQ(std::string(e->Subject), std::string(49, 'x'));
    EXPECT_STREQ(e->Received, "1996/03/28 10:15");
    EXPECT_STREQ(e->ArrivedAt, "1996/03/28 10:15 and mo"); // 23 characters on a first scan
    EXPECT_EQ(e->AttachmentCount, 3);

    e = FindInboxEntry(InboxList, "no-originator");
    EXPECT_STREQ(e->Author, "");
    EXPECT_STREQ(e->Subject, "");
    EXPECT_STREQ(e->Received, "");
    e = FindInboxEntry(InboxList, "no-name");
    EXPECT_STREQ(e->Author, "");
    EXPECT_STREQ(e->Subject, "Subject");
    EXPECT_EQ(e->AttachmentCount, SHRT_MAX); // never negative
}

TEST_F(InboxTest, NumNewIsStoredAfterEveryCheckAlsoZero)
{
    // The planted 77 shows that a check without mail really writes its zero; an untouched value
    // would still read 77.
    LONG stale = 77;
    WriteRawValue(HKEY_CURRENT_USER, SettingsKeyPath, "NumNew", REG_DWORD, &stale, 4);
    Check();
    EXPECT_EQ(StoredNumNew(), 0);
    fake.Add("a");
    Check();
    EXPECT_EQ(StoredNumNew(), 1);
    fake.Remove("a");
    Check();
    EXPECT_EQ(StoredNumNew(), 0);
}

// A missing session is treated unlike a failed walk: the list is emptied and the counts go to
// zero, without a message box. The log is still empty at the end, so neither check called into
// MAPI.
TEST_F(InboxTest, WithoutSessionOrBindingTheCheckFindsNothing)
{
    fake.Add("a");
    Check();
    ASSERT_EQ(NumNew, 1);

    LogOffMapi(window);
    fake.Reset();
    fake.Add("a");
    MessageBoxRecorder boxes;
    Check();
    EXPECT_EQ(InboxList, nullptr);
    EXPECT_EQ(NumNew, 0);
    EXPECT_EQ(UnreadCount, 0);
    EXPECT_EQ(StoredNumNew(), 0);
    EXPECT_EQ(Blinking, 0);

    UnbindMapi();
    Check();
    EXPECT_EQ(InboxList, nullptr);
    EXPECT_EQ(fake.Log(), "");
    EXPECT_TRUE(boxes.boxes.empty());
}

// Lets the given number of allocations through and refuses the rest; the counter going below zero
// keeps refusing. It has calloc's signature, so it fits InboxAllocate and hands out zeroed memory.
int AllocationsLeft;
void *FailingAllocate(size_t count, size_t size)
{
    return AllocationsLeft-- > 0 ? std::calloc(count, size) : nullptr;
}

// A kept message takes two allocations, the entry and its identifier copy. With 5 allowed, a and b
// use four, c gets its entry but fails on the copy, and that entry must not stay in the list. Each
// lost message shows one box, and the walk still makes four calls: three messages and the end.
TEST_F(InboxTest, OutOfMemoryKeepsNothingOfThatMessageAndGoesOn)
{
    fake.Add("a");
    fake.Add("b");
    fake.Add("c");
    const struct {
        int allocations; // that succeed before every further one fails
        size_t boxes;
        std::vector<std::string> kept;
    } cases[] = {{0, 3, {}},          // no entry can be made
                 {5, 1, {"b", "a"}}}; // c gets its entry but not its identifier copy
    for (const auto &c : cases) {
        ReleaseInboxList();
        int walked = fake.CallCount("MAPIFindNext");
        AllocationsLeft = c.allocations;
        InboxAllocate = FailingAllocate;
        MessageBoxRecorder boxes;
        Check();
        InboxAllocate = std::calloc;
        ASSERT_EQ(boxes.boxes.size(), c.boxes) << c.allocations;
        for (const RecordedBox &box : boxes.boxes) {
            EXPECT_EQ(box.text, "Out of memory while checking for new messages. You may not be "
                                "notified of some new messages.\nMake sure you don't have too "
                                "many unread messages, or close other applications to free up "
                                "memory.");
            EXPECT_EQ(box.caption, "Quillbell");
            EXPECT_EQ(box.icon, static_cast<UINT>(MB_ICONINFORMATION));
            EXPECT_EQ(box.owner, window);
        }
        EXPECT_EQ(Ids(), c.kept);
        EXPECT_EQ(fake.CallCount("MAPIFindNext") - walked, 4); // the walk went to its end
    }
}

TEST_F(InboxTest, IndexAgreesWithTheWalkOfTheList)
{
    std::vector<std::string> ids;
    for (int i = 0; i < 300; ++i) {
        // 7919 shares no factor with 1000, so the 300 numbers are distinct but come in scattered
        // order: 0, 919, 838 and so on.
        ids.push_back("<msg-" + std::to_string(i * 7919 % 1000) + "@example.org>");
        fake.Add(ids.back().c_str());
    }
    Check();
    for (int i = 0; i < 300; i += 3)
        fake.Remove(ids[i].c_str());
    fake.Add("<late@example.org>");
    Check();
    ids.push_back("<late@example.org>");
    ids.push_back("<never-seen@example.org>");
    for (const std::string &id : ids) {
        EXPECT_EQ(FindInboxEntry(InboxList, id.c_str()),
                  FindInboxEntryLinear(InboxList, id.c_str()))
            << id;
        // A lookup may start past the head. The late message is the head here, so a search from
        // the second entry must agree with the walk and not report it merely because the index
        // knows it.
        InboxEntry *second = InboxList->Next;
        EXPECT_EQ(FindInboxEntry(second, id.c_str()), FindInboxEntryLinear(second, id.c_str()));
    }
    EXPECT_EQ(Ids().size(), 201u);
}

TEST_F(InboxTest, IndexAgreesThroughChecksThatAddAndRemoveMany)
{
    // Messages come and go in waves, so freed slots of the index are taken again and it grows
    // and is rebuilt on the way.
    std::vector<std::string> all;
    for (int round = 0; round < 12; ++round) {
        for (int i = 0; i < 120; ++i) {
            all.push_back("<wave-" + std::to_string(round) + "-" + std::to_string(i) + "@x>");
            fake.Add(all.back().c_str());
        }
        if (round > 0)
            for (int i = 0; i < 120; i += 2)
                fake.Remove(("<wave-" + std::to_string(round - 1) + "-" + std::to_string(i) + "@x>")
                                .c_str());
        Check();
        for (const std::string &id : all)
            ASSERT_EQ(FindInboxEntry(InboxList, id.c_str()),
                      FindInboxEntryLinear(InboxList, id.c_str()))
                << id << " after round " << round;
    }
    // Twelve waves of 120 make 1440; from the second round on, 60 of the wave before are removed,
    // 660 in all, which leaves 780.
    EXPECT_EQ(Ids().size(), 12u * 120 - 11u * 60);
}

// InboxList can be pointed at another list without the index being told. The lookup has to notice
// this, otherwise it would miss y or return the released entry of a.
TEST_F(InboxTest, ListReplacedFromOutsideIsIndexedAfresh)
{
    fake.Add("a");
    Check();
    ReleaseInboxList();
    InboxEntry *entries[2];
    const char *ids[2] = {"x", "y"};
    for (int i = 0; i < 2; ++i) {
        // The next check removes these entries, so they come from the C heap like its own; calloc
        // also leaves the outer links null.
        entries[i] = static_cast<InboxEntry *>(std::calloc(1, sizeof(InboxEntry)));
        entries[i]->MessageId = _strdup(ids[i]);
        entries[i]->State = New;
    }
    entries[0]->Next = entries[1];
    entries[1]->Prev = entries[0];
    InboxList = entries[0];
    EXPECT_EQ(FindInboxEntry(InboxList, "y"), entries[1]);
    EXPECT_EQ(FindInboxEntry(InboxList, "a"), nullptr);

    Check(); // x and y are gone from the store: removed; a returns
    EXPECT_EQ(Ids(), std::vector<std::string>{"a"});
    EXPECT_EQ(FindInboxEntry(InboxList, "x"), nullptr);
}

} // namespace
