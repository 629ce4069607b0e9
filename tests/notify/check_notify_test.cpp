// The check's notifications: which messages get custom or default notification, in what order,
// and what a user sees of three new messages with and without a rule.
#include <gtest/gtest.h>

#include <algorithm>

#include "mail/inbox.h"
#include "mail/mapi_binding.h"
#include "mail/tip_text.h"
#include "notify/envelope_window.h"
#include "notify_fixture.h"
#include "platform/process_state.h"
#include "registry_helpers.h"
#include "res/resource.h"
#include "settings/settings.h"

namespace {

using CheckNotifyTest = NotifyTest;

std::vector<std::string> Order;
bool EnvelopeShownBeforeSound = false;

BOOL WINAPI NoteSound(LPCSTR sound, HMODULE, DWORD)
{
    Order.push_back(std::string("sound ") + sound);
    EnvelopeShownBeforeSound = EnvelopeWindow != nullptr;
    return TRUE;
}

BOOL WINAPI NoteBeep(UINT type)
{
    Order.push_back("beep " + std::to_string(type));
    return TRUE;
}

// One rule, Any/Any, showing the message window "Mail for you".
void SetMessageRule()
{
    CustomNotification rule = AnyRule();
    rule.MessageFlag = 1;
    lstrcpyA(rule.Message, "Mail for you");
    SetRules({rule});
}

LONG StoredNumNew()
{
    DWORD type = 0;
    std::string data;
    if (!ReadRawValue(HKEY_CURRENT_USER, SettingsKeyPath, "NumNew", &type, &data) ||
        data.size() != 4)
        return -1;
    return *reinterpret_cast<const LONG *>(data.data());
}

TEST_F(CheckNotifyTest, MessagesAllSuppressedAreCountedButNotNotified)
{
    CustomNotification quiet = AnyRule();
    quiet.NoNotify = 1;
    SetRules({quiet});
    Deliver("a", "Ann", "s");
    Deliver("b", "Bob", "s");
    Check();
    EXPECT_EQ(NumNew, 2);
    EXPECT_EQ(outward.Count("MessageBeep"), 0);
    EXPECT_EQ(Blinking, 0);
    EXPECT_EQ(Envelope(), nullptr);
}

TEST_F(CheckNotifyTest, CustomNotifiedMessagesBlinkWithoutTheDefaultNotification)
{
    CustomNotification ann = AnyRule();
    ann.AuthorCond = Equals;
    lstrcpyA(ann.Author, "Ann");
    ann.Beep = 1;
    SetRules({ann});
    Deliver("a", "Ann", "s");
    Check();
    EXPECT_EQ(outward.Count("MessageBeep"), 1);
    EXPECT_EQ(Envelope(), nullptr) << "the only message had its own notification";
    EXPECT_EQ(Blinking, 1);
    EXPECT_EQ(Acknowledged, 0);

    // A second message no rule matches gets the default notification, which lists every new one.
    Deliver("b", "Bob", "s");
    Check();
    EXPECT_EQ(outward.Count("MessageBeep"), 2);
    ASSERT_NE(Envelope(), nullptr);
    EXPECT_EQ(RowCount(List()), 2);
}

TEST_F(CheckNotifyTest, DefaultNotificationBeepsPlaysThenShowsTheEnvelopes)
{
    AppSettings.PlayMediaFile = 1;
    lstrcpyA(AppSettings.MediaFile, "C:\\Media\\chime.wav");
    OutwardActions.MessageBeep = NoteBeep;
    OutwardActions.PlaySoundA = NoteSound;
    Order.clear();
    EnvelopeShownBeforeSound = true;
    Deliver("a", "Ann", "s");
    Deliver("b", "Bob", "s");
    Check();
    EXPECT_EQ(Order, (std::vector<std::string>{"beep 0", "sound C:\\Media\\chime.wav"}))
        << "once for the whole check";
    EXPECT_FALSE(EnvelopeShownBeforeSound);
    EXPECT_NE(Envelope(), nullptr);
}

// Done when: a rule Any/Any with a message window and three new messages.
TEST_F(CheckNotifyTest, ThreeNewMessagesUnderAMessageRuleOpenThreeCascadingWindows)
{
    SetMessageRule();
    Deliver("a", "Ann", "Apples");
    Deliver("b", "Bob", "Bananas");
    Deliver("c", "Cy", "Cherries");
    Check();

    std::vector<HWND> windows = WindowsCaptioned("Quillbell Notification");
    ASSERT_EQ(windows.size(), 3u);
    std::vector<RECT> rects(3);
    for (int i = 0; i < 3; ++i)
        GetWindowRect(windows[i], &rects[i]);
    std::sort(rects.begin(), rects.end(),
              [](const RECT &x, const RECT &y) { return x.left < y.left; });
    int caption = GetSystemMetrics(SM_CYCAPTION);
    EXPECT_EQ(rects[0].left, GetSystemMetrics(SM_CXSCREEN) / 4);
    EXPECT_EQ(rects[0].top, GetSystemMetrics(SM_CYSCREEN) / 4);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(rects[i].left - rects[i - 1].left, caption);
        EXPECT_EQ(rects[i].top - rects[i - 1].top, caption);
    }
    EXPECT_EQ(Envelope(), nullptr);
    EXPECT_TRUE(WindowsCaptioned("New Message Envelope Information").empty());
    EXPECT_EQ(Blinking, 1);
}

// Done when: without rules, one envelope window; Hide one row and Close leave two new.
TEST_F(CheckNotifyTest, ThreeNewMessagesWithoutRulesAreListedAndAHiddenOneStaysOut)
{
    Deliver("a", "Ann", "Apples", "1996/03/28 10:01");
    Deliver("b", "Bob", "Bananas", "1996/03/28 10:02");
    Deliver("c", "Cy", "Cherries", "1996/03/28 10:03");
    Check();
    EXPECT_EQ(WindowsCaptioned("New Message Envelope Information"), std::vector<HWND>{Envelope()});
    EXPECT_TRUE(WindowsCaptioned("Quillbell Notification").empty());
    ASSERT_EQ(RowCount(List()), 3);
    const char *expected[3][3] = {{"Cy", "Cherries", "1996/03/28 10:03"},
                                  {"Bob", "Bananas", "1996/03/28 10:02"},
                                  {"Ann", "Apples", "1996/03/28 10:01"}};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(CellText(List(), row, column), expected[row][column]);

    SendMessageA(Envelope(), WM_COMMAND, IDC_ENVELOPE_HIDE, 0);
    SendMessageA(Envelope(), WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(Envelope(), nullptr);
    Check();
    EXPECT_EQ(NumNew, 2);
    EXPECT_EQ(StoredNumNew(), 2);
    EXPECT_EQ(Envelope(), nullptr) << "nothing newly arrived";
}

// The connection drops in the middle of a check and comes back: the messages the broken walk did
// not reach were already notified and are not notified again, and meanwhile the tip says so.
TEST_F(CheckNotifyTest, AWalkBrokenAfterTheFirstMessageNotifiesNothingTwice)
{
    AppSettings.ShowUnread = 1;
    SetMessageRule();
    Deliver("a", "Ann", "Apples");
    Deliver("b", "Bob", "Bananas");
    Deliver("c", "Cy", "Cherries");
    Check();
    ASSERT_EQ(WindowsCaptioned("Quillbell Notification").size(), 3u);

    fake.SetResult("MAPIFindNext", fake.CallCount("MAPIFindNext") + 2, MAPI_E_NETWORK_FAILURE);
    Check();
    EXPECT_EQ(WindowsCaptioned("Quillbell Notification").size(), 3u);
    EXPECT_EQ(NumNew, 3);
    EXPECT_STREQ(TipText, "3 new, 3 unread - mail not reachable");

    Check();
    EXPECT_EQ(WindowsCaptioned("Quillbell Notification").size(), 3u) << "no second windows";
    EXPECT_EQ(NumNew, 3);
    EXPECT_STREQ(TipText, "3 new, 3 unread");
    EXPECT_EQ(Blinking, 1);
}

} // namespace
