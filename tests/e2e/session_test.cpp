// A user's session with the real Quillbell.exe, as the user sees it: the icon that appears and
// blinks its letter, the counts after deliveries and Check Now, a click that stops the blink,
// Notify Again that does not start it again, mail sent through the compose window that
// arrives, and Exit that takes the icon away.
#include "session.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "driver.h"
#include "file_helpers.h"
#include "msgbox_recorder.h"
#include "res/resource.h"

namespace {

// Screen pixels are compared with these two exactly; a blended or dimmed shade counts as neither.
const COLORREF Yellow = RGB(255, 255, 0);
const COLORREF Magenta = RGB(255, 0, 255);

// The notifier's icon: the one that came with it.
HWND NewTrayIcon(const std::vector<HWND> &before)
{
    // Whatever was not in the earlier list is taken as the notifier's, so that list must be made
    // before the program starts. Null means the icon has not come yet, or has gone.
    for (HWND icon : TrayIconWindows())
        if (std::find(before.begin(), before.end(), icon) == before.end())
            return icon;
    return nullptr;
}

// The letter's colours seen on screen over a few seconds: yellow and magenta while it blinks.
// `all` collects every colour seen, to tell what the screen showed when a test fails.
std::set<COLORREF> LetterColoursOver(HWND icon, int seconds, std::set<COLORREF> *all = nullptr)
{
    std::set<COLORREF> seen;
    // Four samples a second: 6 seconds give 24 looks at the icon, 250 ms apart, so that both
    // phases of the blink are met.
    for (int i = 0; i < seconds * 4; ++i) {
        for (COLORREF c : ColoursOnScreen(icon)) {
            if (c == Yellow || c == Magenta)
                seen.insert(c);
            if (all)
                all->insert(c);
        }
        // A condition that is never true turns PumpUntil into a plain pause.
        PumpUntil([] { return false; }, 250);
    }
    return seen;
}

std::string Describe(HWND icon, const std::set<COLORREF> &colours)
{
    RECT r = {};
    GetWindowRect(icon, &r);
    std::string text = "icon at " + std::to_string(r.left) + "," + std::to_string(r.top) + " " +
                       std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) +
                       ", colours seen:";
    char hex[16];
    for (COLORREF c : colours) {
        // A COLORREF keeps red in its lowest byte, so the digits read blue, green, red: yellow
        // prints as 00ffff, magenta as ff00ff.
        snprintf(hex, sizeof hex, " %06lx", static_cast<unsigned long>(c));
        text += hex;
    }
    return text;
}

TEST_F(Session, TheIconBlinksForNewMailUntilClickedAndGoesAtExit)
{
    // Three messages, two of them unread: this one lies in new, the next in cur without the S
    // (seen) flag, and the third has the S and is not counted.
    Deliver("838540000.M1P1.host", "new\\838540000.M1P1.host", "Grace Hopper <grace@example.org>",
            "Relay 70");
    Deliver("838540100.M2P1.host", "cur\\838540100.M2P1.host:2,", "ada@example.org", "Notes");
    Deliver("838540200.M3P1.host", "cur\\838540200.M3P1.host:2,S", "Old <old@example.org>", "Read");
    // Taken before Start, so that the notifier's icon is the one missing from this list.
    std::vector<HWND> before = TrayIconWindows();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(NumNewBecomes(2)) << "the two unread messages; NumNew is "
                                  << StoredNumber("NumNew");
    HWND icon = nullptr;
    // The assignment inside the condition keeps the handle that ended the wait.
    ASSERT_TRUE(PumpUntil([&] { return (icon = NewTrayIcon(before)) != nullptr; }, 10000));

    EXPECT_TRUE(PumpUntil([&] { return TrayIconTip(icon) == "2 new, 2 unread"; }, 10000))
        << "the tip: " << TrayIconTip(icon);

    std::set<COLORREF> all;
    std::set<COLORREF> blinking = LetterColoursOver(icon, 6, &all);
    EXPECT_EQ(1u, blinking.count(Yellow))
        << "the letter shows yellow while it blinks; " << Describe(icon, all);
    EXPECT_EQ(1u, blinking.count(Magenta)) << "and magenta in the other phase";

    Deliver("838540300.M4P1.host", "new\\838540300.M4P1.host", "Alan Turing <alan@example.org>",
            "Lunch");
    // Asks for a check now; the new message brings the count from 2 to 3.
    Command(IDM_CHECKNOW);
    EXPECT_TRUE(NumNewBecomes(3));
    EXPECT_TRUE(PumpUntil([&] { return TrayIconTip(icon) == "3 new, 3 unread"; }, 10000))
        << "the tip: " << TrayIconTip(icon);

    ClickIcon();
    // Gives the posted click time to take effect, since a single magenta sample from before it
    // would fail the comparison below.
    PumpUntil([] { return false; }, 1500);
    std::set<COLORREF> steady = LetterColoursOver(icon, 3);
    // The whole set is compared, so seeing neither colour fails as well as seeing magenta.
    EXPECT_EQ(std::set<COLORREF>{Yellow}, steady)
        << "a click stops the blink: the letter stays yellow";

    Command(IDM_NOTIFYAGAIN);
    PumpUntil([] { return false; }, 1000);
    EXPECT_EQ(std::set<COLORREF>{Yellow}, LetterColoursOver(icon, 3))
        << "Notify Again notifies again but does not start the blink";
    EXPECT_EQ(3, StoredNumber("NumNew"));

    EXPECT_EQ(0u, Exit());
    // Searches against the same earlier list, so icons that were there before the start do not
    // matter.
    EXPECT_TRUE(PumpUntil([&] { return NewTrayIcon(before) == nullptr; }, 10000))
        << "the icon is gone after Exit";
}

TEST_F(Session, MailSentFromTheComposeWindowArrivesAndIsCounted)
{
    ASSERT_TRUE(Start());
    // The count must have settled at 0 first, so that the 1 at the end can only come from the mail
    // sent here.
    ASSERT_TRUE(NumNewBecomes(0));
    Command(IDM_SENDMAIL);
    HWND compose = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            // The window may exist before it is shown, so both are waited for.
            return (compose = TopLevelWithCaption(quillbell.info.dwProcessId, "New Message")) !=
                       nullptr &&
                   IsWindowVisible(compose);
        },
        20000));
    // Typed as a user would, into the compose window's fields (To, Subject, text).
    SendDlgItemMessageA(compose, 302, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("you@session.test"));
    SendDlgItemMessageA(compose, 306, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Sent to myself"));
    SendDlgItemMessageA(compose, 307, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Does it arrive?"));
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(compose, 309))) << "Send, with a mail server named";
    // Posted, not sent, so the test does not block inside the program's handling of the button and
    // can go on polling for the close.
    PostMessageA(compose, WM_COMMAND, MAKEWPARAM(309, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(compose, 309)));
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(compose); }, 30000))
        << "the window closes once sent";

    std::vector<std::string> arrived;
    // Leaves the test when nothing arrives, so arrived[0] below has an element to read.
    ASSERT_TRUE(PumpUntil([&] { return !(arrived = FilesIn(maildir + "\\new")).empty(); }, 10000))
        << "the loopback server delivered it into new/";
    std::string message = ReadWholeFile(maildir + "\\new\\" + arrived[0]);
    EXPECT_NE(std::string::npos, message.find("Subject: Sent to myself"));
    // The sender is put together from the Name and Address that SetUp stored in the profile.
    EXPECT_NE(std::string::npos, message.find("From: You <you@session.test>"));
    EXPECT_NE(std::string::npos, message.find("Does it arrive?"));
    // SetUp removed any .Sent folder left from before, so exactly one file means this message was
    // filed once.
    EXPECT_EQ(1u, FilesIn(maildir + "\\.Sent\\cur").size()) << "a copy is filed in .Sent";

    Command(IDM_CHECKNOW);
    // Two copies exist now, one in new and one in .Sent, and the count of 1 shows that the filed
    // one is left out.
    EXPECT_TRUE(NumNewBecomes(1)) << "and the notifier finds it";
    EXPECT_EQ(0u, Exit());
}

TEST_F(Session, HelpTopicsOpensTheContentsOfTheHelpFile)
{
    ASSERT_TRUE(Start());
    Command(IDM_HELPTOPICS);
    HWND help = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            return (help = TopLevelWithCaption(quillbell.info.dwProcessId, "Quillbell Help")) !=
                   nullptr;
        },
        20000))
        << "the HTML Help viewer shows Quillbell.chm";
    HWND contents = nullptr;
    // The tree control can be there before its entries are, so the wait also asks for a first
    // entry.
    ASSERT_TRUE(PumpUntil(
        [&] {
            return (contents = FindDescendant(help, "SysTreeView32")) != nullptr &&
                   !ReadTreeView(contents).empty();
        },
        10000));
    // Compared as a list, so the order of the topics counts as well as their titles.
    std::vector<std::string> expected = {
        "Quillbell Help",      "The Default Settings page",         "The Custom Notification page",
        "The envelope window", "Using Quillbell with Maildir MAPI", "About Kestrune, Inc."};
    EXPECT_EQ(expected, ReadTreeView(contents));
    EXPECT_TRUE(DialogsOf(quillbell.info.dwProcessId).empty()) << "no \"Unable to activate help\"";

    EXPECT_EQ(0u, Exit());
    // The viewer was found among the windows of Quillbell's own process, so its handle must be
    // dead once that process has ended.
    EXPECT_FALSE(IsWindow(help)) << "the help closes with the notifier";
}

} // namespace
