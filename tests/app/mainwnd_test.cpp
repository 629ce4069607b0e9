/*
 * Drives the main window with ticks, commands, mouse and window messages and checks what reaches
 * the outside: tray calls, started programs, help, beeps and registry values. The tests set the
 * notifier's global state directly, act once, then read what the recorder gathered in its tray and
 * calls lists. A tick that would show the picture and tip already shown sends nothing, so a test
 * that counts tray calls must change something first or call ForgetTrayIcon. Globals outlive a
 * test, which is why clock, counters and mail session are put back where a test replaces them.
 */
#include "app_fixture.h"

#include <htmlhelp.h>

#include <ctime>

#include "help_files.h"
#include "platform/clock.h"
#include "platform/gdi_count.h"
#include "fake_library.h"
#include "mail/mapi_binding.h"
#include "platform/help.h"
#include "msgbox_recorder.h"
#include "settings/custom_notifications.h"

namespace {

// One state of the globals and the single tray call a tick must make of it.
struct TickCase {
    LONG blinking, blinkPhase, numNew, hideWhenNoMail, unread, showUnread;
    DWORD expectedMessage;
    int expectedIcon; // FakeIcon number, 0 for a delete
};

TEST_F(MainWindowTest, TickShowsTheIconOfTheFirstRuleThatApplies)
{
    // The rows go down the order of precedence: blinking, new mail, hiding, unread, plain. In the
    // third row hiding is on and mail is unread, yet NumNew of 2 wins and AlertIcon stays. A count
    // of -3 is treated as no new mail, so the last row gets the plain icon.
    const TickCase cases[] = {
        {1, 0, 2, 0, 2, 1, NIM_MODIFY, 2}, // blinking, first phase: AlertIcon
        {1, 1, 2, 1, 2, 1, NIM_MODIFY, 3}, // blinking, second phase: AlertRevIcon
        {0, 1, 2, 1, 2, 1, NIM_MODIFY, 2}, // new mail, steady
        {0, 0, 0, 1, 5, 1, NIM_DELETE, 0}, // no new mail, hidden
        {0, 0, 0, 0, 5, 1, NIM_MODIFY, 4}, // unread shown
        {0, 0, 0, 0, 5, 0, NIM_MODIFY, 1}, // unread not shown
        {0, 0, 0, 0, 0, 1, NIM_MODIFY, 1}, // nothing at all
        {0, 0, -3, 0, 0, 1, NIM_MODIFY, 1},
    };
    for (const TickCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "blinking " << c.blinking << " phase " << c.blinkPhase
                                        << " new " << c.numNew << " hide " << c.hideWhenNoMail);
        Blinking = c.blinking;
        BlinkPhase = c.blinkPhase;
        Acknowledged = 1;
        NumNew = c.numNew;
        UnreadCount = c.unread;
        AppSettings.HideWhenNoMail = c.hideWhenNoMail;
        AppSettings.ShowUnread = c.showUnread;
        lstrcpyA(TipText, "the tip");
        // The delete row takes the icon away, while the row after it expects a modify and not an
        // add.
        recorder.iconPresent = true;
        ForgetTrayIcon(); // each case starts from a shell whose picture is not known
        recorder.tray.clear();
        Tick();
        ASSERT_EQ(1u, recorder.tray.size());
        EXPECT_EQ(c.expectedMessage, LastTray().message);
        if (c.expectedIcon != 0) {
            EXPECT_EQ(FakeIcon(c.expectedIcon), LastTray().icon);
            // NIF_MESSAGE, NIF_ICON and NIF_TIP together: 1 + 2 + 4.
            EXPECT_EQ(7u, LastTray().flags);
            EXPECT_EQ("the tip", LastTray().tip);
        }
        EXPECT_EQ(c.blinkPhase, BlinkPhase) << "an acknowledged icon does not flip the phase";
    }
}

// A tick draws the current phase and then flips it, so while the icon blinks all four ticks differ
// from the one before and reach the shell.
TEST_F(MainWindowTest, UnacknowledgedMailAlternatesTheAlertIconsEverySecond)
{
    NumNew = 1;
    Blinking = 1;
    Acknowledged = 0;
    for (int i = 0; i < 4; ++i)
        Tick();
    ASSERT_EQ(4u, recorder.tray.size());
    EXPECT_EQ(AlertIcon, recorder.tray[0].icon);
    EXPECT_EQ(AlertRevIcon, recorder.tray[1].icon);
    EXPECT_EQ(AlertIcon, recorder.tray[2].icon);
    EXPECT_EQ(AlertRevIcon, recorder.tray[3].icon);

    // Unacknowledged but not blinking (every message suppressed): steady, the phase still flips.
    Blinking = 0;
    BlinkPhase = 0;
    Tick();
    // The shell last showed AlertRevIcon, so the steady AlertIcon counts as a change and is
    // recorded.
    EXPECT_EQ(AlertIcon, LastTray().icon);
    EXPECT_EQ(1, BlinkPhase);
}

// The steps build on each other: the sizes of recorder.tray are running totals (1, 2, 3, 4) until
// the list is cleared, so a step put in between shifts the counts after it.
TEST_F(MainWindowTest, TickTellsTheShellOnlyWhatChanged)
{
    NumNew = 0;
    UnreadCount = 3;
    Acknowledged = 1;
    lstrcpyA(TipText, "No new mail, 3 unread");
    for (int i = 0; i < 5; ++i)
        Tick();
    ASSERT_EQ(1u, recorder.tray.size()) << "five ticks of one picture and tip: one modify";
    EXPECT_EQ(UnreadIcon, LastTray().icon);

    lstrcpyA(TipText, "No new mail, 2 unread");
    Tick();
    Tick();
    ASSERT_EQ(2u, recorder.tray.size()) << "a new tip is sent once";
    EXPECT_EQ("No new mail, 2 unread", LastTray().tip);

    UnreadCount = 0;
    Tick();
    ASSERT_EQ(3u, recorder.tray.size()) << "a new picture is sent once";
    EXPECT_EQ(PlainIcon, LastTray().icon);

    // Hidden while there is no new mail: one delete, not one a second.
    AppSettings.HideWhenNoMail = 1;
    Tick();
    Tick();
    Tick();
    ASSERT_EQ(4u, recorder.tray.size());
    EXPECT_EQ(static_cast<DWORD>(NIM_DELETE), LastTray().message);

    // Mail arrives and blinks: every phase is a change.
    AppSettings.HideWhenNoMail = 0;
    NumNew = 1;
    Blinking = 1;
    Acknowledged = 0;
    recorder.tray.clear();
    // The icon was deleted above, so it is added by hand. Of the three calls expected, the add is
    // the first; the first tick repeats AlertIcon and is silent, the second sends AlertRevIcon and
    // the third AlertIcon again.
    AddTrayIcon(window, TRAY_ICON_ID, AlertIcon, TipText);
    Tick();
    Tick();
    Tick();
    ASSERT_EQ(3u, recorder.tray.size());
    EXPECT_EQ(AlertRevIcon, recorder.tray[1].icon) << "the add showed AlertIcon; the first tick "
                                                      "shows the same and sends nothing";
    EXPECT_EQ(AlertIcon, recorder.tray[2].icon);

    // The shell restarts: the icon is added back, and the next tick of the same picture is quiet.
    Blinking = 0;
    Acknowledged = 1;
    Tick(); // steady AlertIcon, already shown
    recorder.iconPresent = false;
    recorder.tray.clear();
    // RegisterWindowMessageA returns the same number for the same string throughout a session, so
    // the test gets the number the window knows without sharing a constant.
    Send(RegisterWindowMessageA("TaskbarCreated"));
    Tick();
    ASSERT_EQ(1u, recorder.tray.size());
    EXPECT_EQ(static_cast<DWORD>(NIM_ADD), recorder.tray[0].message);
    EXPECT_EQ(AlertIcon, recorder.tray[0].icon);
}

// The tick counts its second first and compares afterwards. With 1 minute, 58 becomes 59 and
// nothing runs, while 59 becomes 60 and the check runs and resets the counter. An interval of 0 is
// due at every tick; -1 is never due, and the counter just goes on to 100001.
TEST_F(MainWindowTest, ScheduledCheckRunsWhenTheMinutesHaveElapsed)
{
    const char *path = SettingsKeyPath;
    struct {
        LONG minutes, seconds;
        bool checks;
    } cases[] = {
        {1, 58, false}, {1, 59, true}, {0, 0, true}, {2, 119, true}, {-1, 100000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "CheckMinutes " << c.minutes << " after " << c.seconds);
        DeleteRegTree(HKEY_CURRENT_USER, path);
        AppSettings.CheckMinutes = c.minutes;
        SecondsSinceCheck = c.seconds;
        Tick();
        DWORD type = 0;
        std::string data;
        // Every check stores "NumNew", so the value tells whether one ran.
        EXPECT_EQ(c.checks, ReadRawValue(HKEY_CURRENT_USER, path, "NumNew", &type, &data));
        EXPECT_EQ(c.checks ? 0 : c.seconds + 1, SecondsSinceCheck);
    }
}

TEST_F(MainWindowTest, CheckNowChecksAtOnceUnlessChecksAreDisabled)
{
    AppSettings.CheckMinutes = 5;
    // Only 10 of 300 seconds have passed, so a check that runs here is due to the command and not
    // to the schedule.
    SecondsSinceCheck = 10;
    Command(IDM_CHECKNOW);
    DWORD type = 0;
    std::string data;
    EXPECT_TRUE(ReadRawValue(HKEY_CURRENT_USER, SettingsKeyPath, "NumNew", &type, &data));
    EXPECT_EQ(0, SecondsSinceCheck);
    EXPECT_EQ(1u, recorder.tray.size()) << "the tick also shows the icon";

    // However large the stored interval, Check Now checks (minutes × 60 would overflow).
    for (LONG minutes : {LONG(0x7FFFFFFF), LONG(40000000), LONG(35791395)}) {
        SCOPED_TRACE(minutes);
        DeleteRegTree(HKEY_CURRENT_USER, SettingsKeyPath);
        // 35791395 is the smallest count of minutes that no longer fits in a LONG as seconds:
        // times 60 it is 2147483700, above 2147483647, while 35791394 gives 2147483640.
        AppSettings.CheckMinutes = minutes;
        SecondsSinceCheck = 10;
        Command(IDM_CHECKNOW);
        EXPECT_TRUE(ReadRawValue(HKEY_CURRENT_USER, SettingsKeyPath, "NumNew", &type, &data));
        EXPECT_EQ(0, SecondsSinceCheck);
        Tick();
        EXPECT_EQ(1, SecondsSinceCheck) << "the next interval counts afresh";
    }

    DeleteRegTree(HKEY_CURRENT_USER, SettingsKeyPath);
    AppSettings.CheckMinutes = -1;
    recorder.tray.clear();
    ForgetTrayIcon(); // else the tick, with nothing changed, rightly tells the shell nothing
    Command(IDM_CHECKNOW);
    EXPECT_FALSE(ReadRawValue(HKEY_CURRENT_USER, SettingsKeyPath, "NumNew", &type, &data));
    EXPECT_EQ(1u, recorder.tray.size()) << "Check Now only advances the icon by one tick";
}

TEST_F(MainWindowTest, ClickAcknowledgesAndHoldOpensEnvelopeInformation)
{
    NumNew = 2;
    Blinking = 1;
    BlinkPhase = 1;
    // Pressing the button is enough to acknowledge: the steady icon is sent at once, without
    // waiting for a tick, and the phase goes back to 0 so that the next blinking starts with
    // AlertIcon.
    Mouse(WM_LBUTTONDOWN);
    ASSERT_EQ(1u, recorder.tray.size());
    EXPECT_EQ(AlertIcon, LastTray().icon);
    EXPECT_EQ(1, Acknowledged);
    EXPECT_EQ(0, Blinking);
    EXPECT_EQ(0, BlinkPhase);
    Mouse(WM_LBUTTONUP);
    // KillTimer fails when no such timer exists, so its result tells whether the timer was still
    // running.
    EXPECT_FALSE(KillTimer(window, IDT_HOLD)) << "the release stops the hold timer";

    // Held for a second with no new mail: the envelope information beeps.
    NumNew = 0;
    recorder.tray.clear();
    Mouse(WM_LBUTTONDOWN);
    EXPECT_TRUE(recorder.tray.empty()) << "nothing to acknowledge";
    // The timer message is sent by hand, which spares the test the second of waiting.
    Send(WM_TIMER, IDT_HOLD);
    EXPECT_FALSE(KillTimer(window, IDT_HOLD)) << "the hold timer fires once";
    ASSERT_EQ(1, recorder.Count("MessageBeep"));
    EXPECT_EQ(0u, recorder.calls.back().number);
    Mouse(WM_LBUTTONUP);
    Mouse(WM_MOUSEMOVE);
    Mouse(WM_RBUTTONUP);
    // The beep is still the one recorded call: letting go after the hold, moving the mouse and
    // releasing the right button do nothing outward.
    EXPECT_EQ(1u, recorder.calls.size());
    EXPECT_TRUE(recorder.tray.empty());
}

TEST_F(MainWindowTest, DoubleClickRunsTheMailProgram)
{
    lstrcpyA(AppSettings.MailPath, "C:\\Mail\\mail.exe");
    // The order in which Windows reports a double click. The first press already acknowledges, but
    // the program is started once, by the double click alone.
    Mouse(WM_LBUTTONDOWN);
    Mouse(WM_LBUTTONUP);
    Mouse(WM_LBUTTONDBLCLK);
    Mouse(WM_LBUTTONUP);
    ASSERT_EQ(1, recorder.Count("ShellExecuteA"));
    EXPECT_EQ(1, Acknowledged);
}

time_t FixedNow() { return 838532442; } // 1996-07-28, in whatever zone the prefix has

TEST_F(MainWindowTest, RunMailStartsTheProgramAndStoresLastInbox)
{
    CurrentTime = FixedNow;
    time_t now = FixedNow();
    char expected[30];
    // Built through localtime, so the expected text follows the zone of the machine. The format
    // always gives 19 characters: 10 for the date, a space and 8 for the time.
    strftime(expected, sizeof expected, "%Y/%m/%d %H:%M:%S", localtime(&now));

    struct {
        LONG mailSystem;
        const char *call;
        UINT execResult;
    } cases[] = {
        {0, "ShellExecuteA", 33},
        {1, "WinExec", 33},
        {2, "WinExec", 2 /* file not found */},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        DeleteRegTree(HKEY_CURRENT_USER, SettingsKeyPath);
        recorder.calls.clear();
        // WinExec reports success with a value above 31, so the 2 of the last row is a failed
        // start. LastInbox is expected to be stored all the same, with no second attempt.
        recorder.winExecResult = c.execResult;
        AppSettings.MailSystem = c.mailSystem;
        lstrcpyA(AppSettings.MailPath, "C:\\Program Files\\Mail\\mail.exe /inbox");
        AppSettings.LastInbox[0] = '\0';
        Command(IDM_RUNMAIL);

        ASSERT_EQ(1u, recorder.calls.size());
        const RecordedCall &call = recorder.calls[0];
        EXPECT_EQ(c.call, call.what);
        // The setting goes out whole as the file, with its spaces and the /inbox argument,
        // whichever call is used.
        EXPECT_EQ(AppSettings.MailPath, call.file);
        EXPECT_EQ(static_cast<UINT>(SW_SHOWNORMAL), call.number);
        if (c.mailSystem == 0) {
            EXPECT_EQ("open", call.verb);
            EXPECT_EQ(window, call.window);
        }
        EXPECT_STREQ(expected, AppSettings.LastInbox);
        DWORD type = 0;
        std::string data;
        ASSERT_TRUE(ReadRawValue(HKEY_CURRENT_USER, SettingsKeyPath, "LastInbox", &type, &data));
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
        // The value is stored 30 bytes long, more than the 19 characters and their terminator
        // need, so the length of the text is checked separately.
        ASSERT_EQ(30u, data.size());
        EXPECT_EQ(19u, strlen(data.c_str()));
        EXPECT_STREQ(expected, data.c_str());
    }
    // CurrentTime is shared by the whole program, so later tests need the real clock back.
    CurrentTime = [] { return time(nullptr); };
}

TEST_F(MainWindowTest, RunMailWithoutAProgramDoesNothing)
{
    // A known time is put in first, so that a store by mistake would show as a changed text or a
    // created key.
    lstrcpyA(AppSettings.LastInbox, "1996/01/01 00:00:00");
    Command(IDM_RUNMAIL);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_STREQ("1996/01/01 00:00:00", AppSettings.LastInbox);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, SettingsKeyPath));
}

// How the soak reads the count from another process.
TEST_F(MainWindowTest, AnswersWithTheCountOfItsOwnGdiObjects)
{
    UINT message = RegisterWindowMessageA("Quillbell.GdiObjects");
    ASSERT_NE(message, 0u);
    // The count belongs to the whole process, so the real value is kept and put back.
    const LONG held = GdiObjectsHeld;
    GdiObjectsHeld = 7;
    EXPECT_EQ(SendMessageA(window, message, 0, 0), 7);
    GdiObjectsHeld = held;
}

TEST_F(MainWindowTest, EnvelopeInformationWithoutNewMailBeeps)
{
    NumNew = 0;
    Command(IDM_ENVELOPEINFO);
    // A negative count is treated like 0: one beep for each command, two in all.
    NumNew = -1;
    Command(IDM_ENVELOPEINFO);
    EXPECT_EQ(2, recorder.Count("MessageBeep"));
}

TEST_F(MainWindowTest, HelpTopicsOpensTheHelpContentsOrSaysItCannot)
{
    {
        // The help file is there for this block only, so the next block meets the .HLP file
        // without the .chm that is preferred here.
        HelpFilesBeside files({"Quillbell.chm"});
        Command(IDM_HELPTOPICS);
        ASSERT_EQ(1u, recorder.calls.size());
        EXPECT_EQ("HtmlHelpA", recorder.calls[0].what);
        EXPECT_EQ(HelpFilesBeside::PathOf("Quillbell.chm"), recorder.calls[0].verb);
        EXPECT_EQ(static_cast<UINT>(HH_DISPLAY_TOC), recorder.calls[0].number);
        EXPECT_EQ(window, recorder.calls[0].window);
    }
    {
        HelpFilesBeside files({"Quillbell.HLP"});
        recorder.Clear();
        Command(IDM_HELPTOPICS);
        ASSERT_EQ(1u, recorder.calls.size());
        EXPECT_EQ("WinHelpA", recorder.calls[0].what);
        EXPECT_EQ(static_cast<UINT>(HELP_FINDER), recorder.calls[0].number);
    }

    // Neither file can be shown: the one box, whatever the reason.
    MessageBoxRecorder boxes;
    {
        HelpFilesBeside files({"Quillbell.HLP", "Quillbell.chm"});
        // Both files are present this time and both viewers are made to fail, which is a different
        // path to the box than finding no file.
        recorder.winHelpResult = FALSE;
        recorder.htmlHelpShows = false;
        Command(IDM_HELPTOPICS);
    }
    Command(IDM_HELPTOPICS); // no help file at all
    ASSERT_EQ(2u, boxes.boxes.size());
    for (const auto &box : boxes.boxes) {
        EXPECT_EQ("Unable to activate help", box.text);
        EXPECT_EQ("Quillbell", box.caption);
        EXPECT_EQ(static_cast<UINT>(MB_ICONHAND), box.icon);
    }
}

TEST_F(MainWindowTest, RefreshAndShowAlertIconShowTheCountsWithoutBlinking)
{
    NumNew = 1;
    Blinking = 1;
    BlinkPhase = 1;
    // With Blinking set and the phase at 1 a tick would draw AlertRevIcon. A refresh draws the
    // steady icon for the counts and leaves the phase to the ticks.
    Send(WM_REFRESHICON);
    EXPECT_EQ(AlertIcon, LastTray().icon);
    EXPECT_EQ(1, BlinkPhase);
    NumNew = 0;
    UnreadCount = 2;
    Send(WM_REFRESHICON);
    EXPECT_EQ(UnreadIcon, LastTray().icon);
    AppSettings.HideWhenNoMail = 1;
    Send(WM_REFRESHICON);
    EXPECT_EQ(static_cast<DWORD>(NIM_DELETE), LastTray().message);

    // The alert icon is added even though NumNew is 0, because hiding has taken the icon away.
    // With hiding off the same message sends nothing, as the unchanged size below shows.
    Send(WM_SHOWALERTICON);
    EXPECT_EQ(static_cast<DWORD>(NIM_ADD), LastTray().message);
    EXPECT_EQ(AlertIcon, LastTray().icon);
    AppSettings.HideWhenNoMail = 0;
    size_t before = recorder.tray.size();
    Send(WM_SHOWALERTICON);
    EXPECT_EQ(before, recorder.tray.size());
}

TEST_F(MainWindowTest, ExitShutsDownInOrder)
{
    FakeMapi fake;
    lstrcpynA(AppSettings.MapiDLL, FakeMapiPath().c_str(), MAPIDLL_SIZE);
    ASSERT_EQ(BIND_OK, BindMapi());
    ASSERT_TRUE(LogOnMapi(window));
    AppSettings.NumNotifies = 3;
    LoadCustomNotifications();
    ASSERT_NE(nullptr, CustomNotificationTable);
    CloseHelp(window); // what earlier tests opened
    {
        HelpFilesBeside files({"Quillbell.chm"});
        Command(IDM_HELPTOPICS);
    }
    // Forgets the call that opened the help, so that an HtmlHelpA counted from here on is the one
    // that closes it.
    recorder.Clear();
    // A real timer is needed, as the probe below finds out by killing it whether it was still
    // running.
    SetTimer(window, IDT_TICK, 1000, nullptr);

    // What had and had not happened yet when each outward step arrived.
    struct Moment {
        std::string what;
        bool tickRunning, iconPresent, loggedOn, bound, rulesHeld, helpClosed;
    };
    std::vector<Moment> moments;
    // Takes a snapshot inside each recorded call, the one time when the order can be seen: after
    // the command returns, everything is gone alike.
    recorder.onCall = [&](const std::string &what) {
        // Killing the tick here tells whether it was still running (it is gone either way).
        moments.push_back({what, KillTimer(window, IDT_TICK) != FALSE, recorder.iconPresent,
                           MapiSession != 0, MapiLibrary != nullptr,
                           CustomNotificationTable != nullptr, recorder.Count("HtmlHelpA") > 0});
    };
    Command(IDM_EXIT);
    // The callback refers to locals of this test, and the recorder, a member of the fixture,
    // outlives them.
    recorder.onCall = nullptr;

    EXPECT_FALSE(IsWindow(window));
    ASSERT_EQ(2u, moments.size());
    EXPECT_EQ("HtmlHelpA", moments[0].what) << "the help opened is closed";
    EXPECT_EQ(static_cast<UINT>(HH_CLOSE_ALL), recorder.calls[0].number);
    EXPECT_FALSE(moments[0].tickRunning) << "the tick stops first";
    EXPECT_TRUE(moments[0].iconPresent && moments[0].loggedOn && moments[0].rulesHeld);
    EXPECT_EQ("Shell_NotifyIconA", moments[1].what);
    ASSERT_EQ(1u, recorder.tray.size());
    EXPECT_EQ(static_cast<DWORD>(NIM_DELETE), recorder.tray[0].message);
    EXPECT_TRUE(moments[1].helpClosed) << "help closes before the icon goes";
    EXPECT_TRUE(moments[1].loggedOn && moments[1].bound && moments[1].rulesHeld)
        << "the icon goes before the session, the library and the rules";
    // Then the session ends, the library goes and the rule table is freed.
    EXPECT_EQ(1, fake.CallCount("MAPILogoff"));
    EXPECT_EQ(0u, MapiSession);
    EXPECT_EQ(nullptr, MapiLibrary);
    EXPECT_EQ(nullptr, CustomNotificationTable);
    MSG msg;
    // The quit message is posted to the thread and not to a window, hence the null handle.
    // Removing it also keeps it from ending the message loop of a later test.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(0u, msg.wParam);
}

TEST_F(MainWindowTest, IconComesBackWhenTheShellRestarts)
{
    const UINT taskbarCreated = RegisterWindowMessageA("TaskbarCreated");
    // New mail outranks hiding, so the first row gets AlertIcon back. The last row has 3 unread
    // but none new with hiding on, and 0 stands for no add at all.
    struct {
        LONG numNew, unread, hide;
        int icon;
    } cases[] = {
        {2, 2, 1, 2},
        {0, 3, 0, 4},
        {0, 0, 0, 1},
        {0, 3, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "new " << c.numNew << " hide " << c.hide);
        NumNew = c.numNew;
        UnreadCount = c.unread;
        AppSettings.HideWhenNoMail = c.hide;
        lstrcpyA(TipText, "the tip");
        recorder.iconPresent = false; // the new shell has no icons
        recorder.tray.clear();
        Send(taskbarCreated);
        if (c.icon == 0) {
            EXPECT_TRUE(recorder.tray.empty()) << "hidden while there is no new mail";
            continue;
        }
        ASSERT_EQ(1u, recorder.tray.size());
        EXPECT_EQ(static_cast<DWORD>(NIM_ADD), LastTray().message);
        EXPECT_EQ(FakeIcon(c.icon), LastTray().icon);
        EXPECT_EQ("the tip", LastTray().tip);
    }
}

TEST_F(MainWindowTest, ScheduledCheckFindingNewMailBringsTheHiddenIconBack)
{
    FakeMapi fake;
    lstrcpynA(AppSettings.MapiDLL, FakeMapiPath().c_str(), MAPIDLL_SIZE);
    ASSERT_EQ(BIND_OK, BindMapi());
    ASSERT_TRUE(LogOnMapi(window));
    fake.Reset();
    ReleaseInboxList();
    // Sound, envelope window and media file are off, so the check acts outwardly through the tray
    // alone.
    AppSettings.Audio = 0;
    AppSettings.DisplayEnvelope = 0;
    AppSettings.PlayMediaFile = 0;
    AppSettings.LastInbox[0] = '\0';
    AppSettings.HideWhenNoMail = 1;
    AppSettings.CheckMinutes = 1;

    Tick(); // no mail, no check yet: the icon goes
    ASSERT_FALSE(recorder.tray.empty());
    ASSERT_EQ(static_cast<DWORD>(NIM_DELETE), LastTray().message);
    ASSERT_FALSE(recorder.iconPresent);

    fake.Add("arrived", "Ann", "while hidden", "2026/12/21 10:00");
    recorder.tray.clear();
    // The tick above already counted one second, so these 59 make the 60 of one minute. The first
    // 58 find the icon hidden as before and send nothing, which makes the add the first call in
    // the list.
    for (int i = 0; i < 59; ++i)
        Tick(); // the tick reaches the minute
    EXPECT_EQ(0, SecondsSinceCheck) << "the scheduled check ran";
    EXPECT_EQ(1, NumNew);
    ASSERT_FALSE(recorder.tray.empty());
    EXPECT_EQ(static_cast<DWORD>(NIM_ADD), recorder.tray[0].message);
    EXPECT_EQ(AlertIcon, recorder.tray[0].icon);
    EXPECT_TRUE(recorder.iconPresent) << "the icon is back for the new mail";

    ReleaseInboxList();
    // Logging off goes through the library, so it has to come before the unbinding.
    LogOffMapi(window);
    UnbindMapi();
}

} // namespace
