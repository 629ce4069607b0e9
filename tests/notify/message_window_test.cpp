// The message window of a custom notification: its texts, where it opens, and who is active.
#include <gtest/gtest.h>

#include "notify/cascade.h"
#include "notify/message_window.h"
#include "notify_fixture.h"
#include "platform/process_state.h"
#include "res/resource.h"

namespace {

// Checks where message windows open and what they show, first through the position arithmetic with
// fixed sizes and then with real windows. ShowMessageWindow takes its place from
// NextMessageWindowPos, moves that on for the next window, and records the new window in
// ActiveMessageWindow. The tests read both of these shared values, so they set the position before
// a call and fetch the window right after it, before another one replaces it.
TEST(CascadeTest, StepsACaptionDownAndRightAndWrapsAtTheScreensEdges)
{
    const SIZE screen = {640, 480};
    const SIZE window = {400, 150};
    const int caption = 18;
    POINT at = {640 / 4, 480 / 4}; // where every check starts
    std::vector<LONG> xs = {at.x};
    // Four steps reach 232, the fifth wraps to 0, and the sixth shows that stepping goes on from
    // there.
    for (int i = 0; i < 6; ++i) {
        at = NextCascadePosition(at, window, caption, screen);
        xs.push_back(at.x);
    }
    // 160 + 4 * 18 = 232 still fits (232 + 400 <= 640); the next step would pass the edge.
    EXPECT_EQ(xs, (std::vector<LONG>{160, 178, 196, 214, 232, 0, 18}));

    // Each edge on its own.
    POINT low = NextCascadePosition({10, 320}, window, caption, screen);
    EXPECT_EQ(low.x, 28);
    EXPECT_EQ(low.y, 0);
    POINT exact = NextCascadePosition({222, 0}, window, caption, screen); // 240 + 400 = 640 fits
    EXPECT_EQ(exact.x, 240);
}

using MessageWindowTest = NotifyTest;

TEST_F(MessageWindowTest, ShowsTheEnvelopeAsItIsAtThePositionAndMovesItOn)
{
    NextMessageWindowPos = {160, 120};
    ASSERT_TRUE(ShowMessageWindow(owner, "Tom & Jerry", "Fish &Chips", "1996/03/28 10:00",
                                  "Lunch is ready.\r\nCome down."));
    HWND window = ActiveMessageWindow;
    ASSERT_NE(window, nullptr);
    char caption[64] = "";
    GetWindowTextA(window, caption, sizeof caption);
    EXPECT_STREQ(caption, "Quillbell Notification");
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(GetWindow(window, GW_OWNER), owner);

    EXPECT_EQ(ControlText(window, IDC_MESSAGE_AUTHOR), "Tom & Jerry");
    EXPECT_EQ(ControlText(window, IDC_MESSAGE_SUBJECT), "Fish &Chips");
    EXPECT_EQ(ControlText(window, IDC_MESSAGE_RECEIVED), "1996/03/28 10:00");
    EXPECT_EQ(ControlText(window, IDC_MESSAGE_TEXT), "Lunch is ready.\r\nCome down.");
    for (int id : {IDC_MESSAGE_AUTHOR, IDC_MESSAGE_SUBJECT, IDC_MESSAGE_RECEIVED}) {
        SCOPED_TRACE(id);
        // The style is checked as well as the text, because reading a control's text gives back
        // the ampersand however it is drawn.
        EXPECT_TRUE(GetWindowLongA(GetDlgItem(window, id), GWL_STYLE) & SS_NOPREFIX)
            << "an ampersand is shown as itself, with no underlined letter";
    }
    LONG editStyle = GetWindowLongA(GetDlgItem(window, IDC_MESSAGE_TEXT), GWL_STYLE);
    EXPECT_TRUE(editStyle & ES_READONLY);
    EXPECT_TRUE(editStyle & ES_MULTILINE);
    EXPECT_FALSE(editStyle & (WS_VSCROLL | WS_HSCROLL));

    RECT rect;
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, 160);
    EXPECT_EQ(rect.top, 120);
    // Worked out from the window's real size, since its pixels depend on the dialog font and the
    // screen differs between machines.
    POINT expected =
        NextCascadePosition({160, 120}, {rect.right - rect.left, rect.bottom - rect.top},
                            GetSystemMetrics(SM_CYCAPTION),
                            {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
    EXPECT_EQ(NextMessageWindowPos.x, expected.x);
    EXPECT_EQ(NextMessageWindowPos.y, expected.y);
}

TEST_F(MessageWindowTest, IsLaidOutAsItsTemplateSays)
{
    ASSERT_TRUE(ShowMessageWindow(owner, "a", "s", "r", "m"));
    HWND window = ActiveMessageWindow;
    RECT client;
    GetClientRect(window, &client);
    // In dialog units: the text box and the button both end at 273, which leaves the same margin
    // of 7 at the right as at the left.
    RECT size = {0, 0, 280, 92};
    MapDialogRect(window, &size);
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);
    EXPECT_TRUE(PlacedAt(window, IDC_MESSAGE_AUTHOR, {45, 7, 162, 9}));
    EXPECT_TRUE(PlacedAt(window, IDC_MESSAGE_SUBJECT, {45, 19, 162, 9}));
    EXPECT_TRUE(PlacedAt(window, IDC_MESSAGE_RECEIVED, {45, 32, 162, 9}));
    EXPECT_TRUE(PlacedAt(window, IDC_MESSAGE_TEXT, {7, 46, 266, 38}));
    // With the id IDCANCEL the Close button also answers to Escape.
    EXPECT_TRUE(PlacedAt(window, IDCANCEL, {223, 7, 50, 14}));
    EXPECT_EQ(ControlText(window, IDCANCEL), "&Close");
    EXPECT_TRUE(GetWindowLongA(GetDlgItem(window, IDCANCEL), GWL_STYLE) & BS_DEFPUSHBUTTON);
    EXPECT_EQ(TabOrder(window), (std::vector<int>{IDC_MESSAGE_TEXT, IDCANCEL}));
}

TEST_F(MessageWindowTest, ActiveWindowFollowsActivationAndClosing)
{
    ASSERT_TRUE(ShowMessageWindow(owner, "a", "s", "r", "first"));
    HWND first = ActiveMessageWindow;
    ASSERT_TRUE(ShowMessageWindow(owner, "b", "s", "r", "second"));
    HWND second = ActiveMessageWindow;
    ASSERT_NE(first, second);

    // The message is sent directly, so the result does not depend on which window the desktop
    // really lets come to the front.
    SendMessageA(first, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(ActiveMessageWindow, first);
    SendMessageA(first, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_EQ(ActiveMessageWindow, first) << "deactivation changes nothing";

    // The second window is not the active one now, so closing it must not clear the record of the
    // first.
    SendMessageA(second, WM_COMMAND, IDCANCEL, 0); // closing another leaves it
    EXPECT_FALSE(IsWindow(second));
    EXPECT_EQ(ActiveMessageWindow, first);
    SendMessageA(first, WM_COMMAND, IDOK, 0); // Enter, like the Close button
    EXPECT_FALSE(IsWindow(first));
    // Closing the recorded window clears the record, so no handle of a destroyed window is left in
    // it.
    EXPECT_EQ(ActiveMessageWindow, nullptr);
}

TEST_F(MessageWindowTest, WithoutItsTemplateNothingIsShown)
{
    // This module has no such dialog template, so the window cannot be created.
    InstanceHandle = GetModuleHandleA("kernel32.dll");
    POINT before = NextMessageWindowPos;
    EXPECT_FALSE(ShowMessageWindow(owner, "a", "s", "r", "m"));
    EXPECT_EQ(ActiveMessageWindow, nullptr);
    // A failed attempt does not use up a place: the next window opens where this one would have
    // stood.
    EXPECT_EQ(NextMessageWindowPos.x, before.x);
    EXPECT_TRUE(WindowsCaptioned("Quillbell Notification").empty());
}

} // namespace
