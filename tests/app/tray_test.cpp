/*
 * Checks the text of the notification-area tip and the requests sent to the shell for the icon.
 * The tip test sets the global setting and counts, then has the text rebuilt from them. The icon
 * tests create an OutwardRecorder before the first call and compare the requests it collected,
 * refused ones included, with those expected. Where earlier calls decide whether a modify is sent,
 * ForgetTrayIcon runs first so that nothing is remembered from another test.
 */
#include <gtest/gtest.h>

#include "app/mainwnd.h"
#include "mail/inbox.h"
#include "mail/tip_text.h"
#include "outward_recorder.h"
#include "settings/settings.h"

namespace {

struct TipCase {
    LONG showUnread, numNew, unread;
    const char *tip;
};

// With ShowUnread set, both counts are worded and a new count of zero or below reads as no new
// mail: -1 new and 4 unread gives "No new mail, 4 unread". With it clear the unread count is left
// out, so the 7 does not appear, and the wording differs between 1 message and 3.
TEST(TipText, FollowsTheCountsAndShowUnread)
{
    const TipCase cases[] = {
        {1, 2, 5, "2 new, 5 unread"},
        {1, 0, 3, "No new mail, 3 unread"},
        {1, 0, 0, "No new mail, No unread"},
        {1, -1, 4, "No new mail, 4 unread"},
        {1, 1, 0, "1 new, No unread"},
        {0, 1, 7, "You have 1 new message."},
        {0, 3, 7, "You have 3 new messages."},
        {0, 0, 7, "No new mail."},
        {0, -2, 0, "No new mail."},
    };
    for (const TipCase &c : cases) {
        AppSettings.ShowUnread = c.showUnread;
        NumNew = c.numNew;
        UnreadCount = c.unread;
        UpdateTipText();
        EXPECT_STREQ(c.tip, TipText) << "ShowUnread " << c.showUnread << " NumNew " << c.numNew
                                     << " UnreadCount " << c.unread;
    }
}

TEST(TrayIcon, BuildsTheStructureForEachOperation)
{
    OutwardRecorder recorder;
    ForgetTrayIcon();
    HWND window = reinterpret_cast<HWND>(0x1234);
    HICON icon = reinterpret_cast<HICON>(0x5678);

    ASSERT_TRUE(AddTrayIcon(window, 1, icon, "2 new, 5 unread"));
    EXPECT_FALSE(AddTrayIcon(window, 1, icon, "again")); // the shell refuses a second add
    ASSERT_TRUE(ModifyTrayIcon(window, 1, nullptr, "tip only"));
    ASSERT_TRUE(ModifyTrayIcon(window, 1, icon, nullptr));
    ASSERT_TRUE(DeleteTrayIcon(window, 1));
    EXPECT_FALSE(DeleteTrayIcon(window, 1));

    // Refused requests are recorded too, so the order is add, refused add, two modifies, delete,
    // refused delete.
    ASSERT_EQ(6u, recorder.tray.size());
    const RecordedTray &add = recorder.tray[0];
    EXPECT_EQ(static_cast<DWORD>(NIM_ADD), add.message);
    EXPECT_EQ(88u, add.size);
    EXPECT_EQ(window, add.window);
    EXPECT_EQ(1u, add.id);
    EXPECT_EQ(7u, add.flags);
    EXPECT_EQ(1025u, add.callback);
    EXPECT_EQ(icon, add.icon);
    EXPECT_EQ("2 new, 5 unread", add.tip);

    EXPECT_EQ(static_cast<DWORD>(NIM_MODIFY), recorder.tray[2].message);
    // A null picture takes NIF_ICON (2) out of the full set of flags: 7 - 2 = 5.
    EXPECT_EQ(5u, recorder.tray[2].flags);
    EXPECT_EQ(nullptr, recorder.tray[2].icon);
    EXPECT_EQ("tip only", recorder.tray[2].tip);
    // A null tip still sends the tip flag, with an empty text.
    EXPECT_EQ(7u, recorder.tray[3].flags);
    EXPECT_EQ("", recorder.tray[3].tip);
    EXPECT_EQ(static_cast<DWORD>(NIM_DELETE), recorder.tray[4].message);
    EXPECT_EQ(88u, recorder.tray[4].size);
}

TEST(TrayIcon, ModifiesOnlyWhenThePictureOrTheTipChanges)
{
    OutwardRecorder recorder;
    ForgetTrayIcon();
    HWND window = reinterpret_cast<HWND>(0x1234);
    HICON icon = reinterpret_cast<HICON>(0x5678), other = reinterpret_cast<HICON>(0x5679);
    std::string longTip(100, 'x');

    ASSERT_TRUE(AddTrayIcon(window, 1, icon, longTip.c_str()));
    EXPECT_TRUE(ModifyTrayIcon(window, 1, icon, longTip.c_str()));
    EXPECT_TRUE(ModifyTrayIcon(window, 1, nullptr, (longTip + "y").c_str()))
        << "past the 63 characters the shell keeps, a tip is the same tip";
    EXPECT_EQ(1u, recorder.tray.size());

    EXPECT_TRUE(ModifyTrayIcon(window, 1, other, longTip.c_str()));
    EXPECT_TRUE(ModifyTrayIcon(window, 2, other, longTip.c_str())); // another icon of ours
    // The add, the new picture and the modify for id 2 make three; the two unchanged modifies sent
    // nothing.
    EXPECT_EQ(3u, recorder.tray.size());

    // The shell lost the icon: the refused modify is not taken as shown, so it is sent again.
    recorder.iconPresent = false;
    EXPECT_FALSE(ModifyTrayIcon(window, 1, icon, "b"));
    EXPECT_FALSE(ModifyTrayIcon(window, 1, icon, "b"));
    EXPECT_EQ(5u, recorder.tray.size());

    // Hidden: one delete; a second hide asks nothing, a delete still asks.
    recorder.iconPresent = true;
    EXPECT_TRUE(HideTrayIcon(window, 1));
    EXPECT_TRUE(HideTrayIcon(window, 1));
    EXPECT_EQ(6u, recorder.tray.size());
    EXPECT_FALSE(DeleteTrayIcon(window, 1));
    EXPECT_EQ(7u, recorder.tray.size());
}

TEST(TrayIcon, CutsTheTipTo63Characters)
{
    OutwardRecorder recorder;
    std::string longTip(200, 'x');
    // The digits mark the front of the text, so the comparison shows that the end is what gets
    // cut.
    longTip.replace(0, 10, "0123456789");
    AddTrayIcon(nullptr, 1, nullptr, longTip.c_str());
    ASSERT_EQ(1u, recorder.tray.size());
    EXPECT_EQ(longTip.substr(0, 63), recorder.tray[0].tip);
}

} // namespace
