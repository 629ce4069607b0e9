// The envelope information window over the real dialog 106: its rows, refresh, Hide, Delete,
// Run Mail and Close, and rows whose messages a check has dropped meanwhile.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>
#include <htmlhelp.h>

#include "help_files.h"
#include "mail/inbox.h"
#include "mail/tip_text.h"
#include "mail/mapi_binding.h"
#include "msgbox_recorder.h"
#include "notify/envelope_window.h"
#include "notify_fixture.h"
#include "platform/gdi_count.h"
#include "platform/process_state.h"
#include "res/resource.h"
#include "settings/settings.h"

namespace {

// Drives the real envelope dialog with button messages and checks the outcome from three sides:
// the rows in the list, the state kept for each inbox entry, and the shared counts, tip text and
// posted messages. A message is delivered to the mail store, a check turns it into an entry, and
// the window lists the new entries. Hide and Delete change the entry's state at once, but the
// counts are worked out again only when the window is left. The tests therefore fill the inbox
// before opening the window, and close it before expecting new counts.
const char EnvelopeCaption[] = "New Message Envelope Information";

class EnvelopeWindowTest : public NotifyTest {
protected:
    // Three new messages and nothing shown yet; the list holds c, b, a (newest first-seen first).
    void ThreeNew()
    {
        // The setting is off while the check runs, so that the check leaves the window closed and
        // each test opens it itself with ShowEnvelopeWindow.
        AppSettings.DisplayEnvelope = 0;
        Deliver("a", "Ann", "Apples");
        Deliver("b", "Bob", "Bananas");
        Deliver("c", "Cy", "Cherries");
        Check();
        AppSettings.DisplayEnvelope = 1; // later checks with new mail show the window
        // The ASSERT macros return from the function they stand in without a value, which is why
        // this helper has to return void.
        ASSERT_EQ(NumNew, 3);
    }
    // Reads the first column from top to bottom, so the result also shows the order of the rows. A
    // row whose message is gone is kept as an empty string and not skipped, as in {"Cy", ""}.
    std::vector<std::string> Authors()
    {
        std::vector<std::string> authors;
        for (int row = 0; row < RowCount(List()); ++row)
            authors.push_back(CellText(List(), row, 0));
        return authors;
    }
    // Sent, not posted: the dialog has finished with the button when this returns, so the caller
    // can check the result on the next line. The window must be open.
    void Press(int id) { SendMessageA(Envelope(), WM_COMMAND, id, 0); }
    // Counts the requests made to the mail system, so zero proves that the store was not even
    // asked.
    int Deletes() { return fake.CallCount("MAPIDeleteMail"); }
};

TEST_F(EnvelopeWindowTest, ListsTheNewEntriesOnlyWithTheirIconsAndSelectsTheFirst)
{
    // The dividing time for what counts as new: the message of 10:00 lies before 10:15:30 and
    // becomes OldUnread, while those of 10:20 and 10:30 lie after it and are listed.
    lstrcpyA(AppSettings.LastInbox, "1996/03/28 10:15:30");
    Deliver("old", "Olga", "Old news", "1996/03/28 10:00");
    Deliver("plain", "Pat & Co", "No files", "1996/03/28 10:20");
    // The last argument gives this message its attachments, and with them the paper clip checked
    // below. The other two leave it out.
    Deliver("clip", "Cleo", "Two files", "1996/03/28 10:30", 2);
    Check(); // the default notification opens the window
    ASSERT_EQ(StateOf("old"), OldUnread);

    HWND window = Envelope();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(WindowsCaptioned(EnvelopeCaption), std::vector<HWND>{window});
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(GetWindow(window, GW_OWNER), owner);

    HWND list = List();
    LONG style = GetWindowLongA(list, GWL_STYLE);
    // The view is a number within the style and not a bit of its own: LVS_LIST also contains the
    // bit of LVS_REPORT. The mask has to be applied before comparing.
    EXPECT_EQ(style & LVS_TYPEMASK, LVS_REPORT);
    EXPECT_TRUE(style & LVS_SINGLESEL);
    EXPECT_TRUE(style & LVS_NOSORTHEADER);
    EXPECT_TRUE(style & LVS_SHOWSELALWAYS);

    // A list view has no message that counts its columns, so its header control is asked.
    HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
    ASSERT_EQ(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0), 3);
    const char *headers[] = {"From", "Subject", "Received"};
    for (int i = 0; i < 3; ++i) {
        char text[32] = "";
        LVCOLUMNA column = {};
        // The mask names the fields the list view fills in. For the text it also needs a buffer
        // from the caller and the size of that buffer.
        column.mask = LVCF_TEXT | LVCF_FMT;
        column.pszText = text;
        column.cchTextMax = sizeof text;
        SendMessageA(list, LVM_GETCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
        EXPECT_STREQ(text, headers[i]);
        EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);
    }

    // Three were delivered but only two are new. Cleo's was seen last and so comes first.
    ASSERT_EQ(RowCount(list), 2);
    EXPECT_EQ(CellText(list, 0, 0), "Cleo");
    EXPECT_EQ(CellText(list, 0, 1), "Two files");
    EXPECT_EQ(CellText(list, 0, 2), "1996/03/28 10:30");
    EXPECT_EQ(RowImage(list, 0), 1) << "the paper clip";
    EXPECT_EQ(CellText(list, 1, 0), "Pat & Co");
    EXPECT_EQ(CellText(list, 1, 1), "No files");
    EXPECT_EQ(RowImage(list, 1), 0);
    EXPECT_EQ(SelectedRow(list), 0);

    auto images =
        reinterpret_cast<HIMAGELIST>(SendMessageA(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(images), 2);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(images, &cx, &cy);
    // The size of small icons depends on the system's settings, so it is compared with the metric
    // and not with a fixed number.
    EXPECT_EQ(cx, GetSystemMetrics(SM_CXSMICON));
    EXPECT_EQ(cy, GetSystemMetrics(SM_CYSMICON));
}

TEST_F(EnvelopeWindowTest, IsLaidOutAsItsTemplateSays)
{
    // Nothing was delivered: the window opens on request even with no rows to show.
    ShowEnvelopeWindow(owner);
    HWND window = Envelope();
    ASSERT_NE(window, nullptr);
    RECT client;
    GetClientRect(window, &client);
    // The template's size in dialog units, which MapDialogRect turns into pixels for the dialog's
    // own font. The margins can be checked against it: the buttons end at 284 + 50 = 334 and the
    // list at 7 + 100 = 107, which leaves 7 units at the right and at the bottom.
    RECT size = {0, 0, 341, 114};
    MapDialogRect(window, &size);
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);
    EXPECT_TRUE(PlacedAt(window, IDC_ENVELOPE_LIST, {7, 7, 271, 100}));
    struct Button {
        int id;
        const char *text;
        DialogUnits place;
    } buttons[] = {{IDOK, "&Run Mail", {284, 7, 50, 14}},
                   {IDCANCEL, "&Close", {284, 24, 50, 14}},
                   {IDC_ENVELOPE_HIDE, "&Hide", {284, 55, 50, 14}},
                   {IDC_ENVELOPE_DELETE, "&Delete", {284, 74, 50, 14}},
                   {IDC_ENVELOPE_HELP, "&Help", {284, 91, 50, 14}}};
    for (const Button &b : buttons) {
        SCOPED_TRACE(b.text);
        EXPECT_TRUE(PlacedAt(window, b.id, b.place));
        EXPECT_EQ(ControlText(window, b.id), b.text);
    }
    // The default button is the one that Enter presses, here Run Mail.
    EXPECT_TRUE(GetWindowLongA(GetDlgItem(window, IDOK), GWL_STYLE) & BS_DEFPUSHBUTTON);
    EXPECT_EQ(TabOrder(window),
              (std::vector<int>{IDC_ENVELOPE_LIST, IDOK, IDCANCEL, IDC_ENVELOPE_HIDE,
                                IDC_ENVELOPE_DELETE, IDC_ENVELOPE_HELP}));
    Press(IDCANCEL);
}

TEST_F(EnvelopeWindowTest, ShowingItAgainRefreshesTheSameWindowInPlace)
{
    ThreeNew();
    ShowEnvelopeWindow(owner);
    HWND window = Envelope();
    // Moves the window to a place of the test's own choosing, so that the check further down can
    // tell a refresh in place from a window opened anew.
    SetWindowPos(window, nullptr, 33, 44, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // One selection is enough for three presses: when row 2 goes, the selection falls to row 1,
    // and then to row 0.
    SelectRow(List(), 2);
    Press(IDC_ENVELOPE_HIDE);
    Press(IDC_ENVELOPE_HIDE);
    Press(IDC_ENVELOPE_HIDE);
    ASSERT_EQ(RowCount(List()), 0);

    Deliver("d", "Dee", "Dates");
    Check(); // new mail while open: shown again, filled again
    EXPECT_EQ(Envelope(), window);
    EXPECT_EQ(WindowsCaptioned(EnvelopeCaption).size(), 1u);
    RECT rect;
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, 33);
    EXPECT_EQ(rect.top, 44);
    EXPECT_EQ(Authors(), std::vector<std::string>{"Dee"}) << "hidden messages never come back";
    HWND header = reinterpret_cast<HWND>(SendMessageA(List(), LVM_GETHEADER, 0, 0));
    EXPECT_EQ(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0), 3) << "the columns are not repeated";

    Deliver("e", "Eve", "Eggs");
    Check();
    ASSERT_EQ(Authors(), (std::vector<std::string>{"Eve", "Dee"}));
    // Moves the selection off the first row. Otherwise the last check would pass even if the
    // refresh left the selection alone.
    SelectRow(List(), 1);
    ShowEnvelopeWindow(owner);
    EXPECT_EQ(SelectedRow(List()), 0);
}

// The pictures are made at the first window and kept: under Wine every icon made again leaves
// memory behind, and a window opens for every new mail.
TEST_F(EnvelopeWindowTest, EveryWindowSharesOneImageListMadeOnceAndKept)
{
    ThreeNew();
    HIMAGELIST first = nullptr;
    LONG held = -1;
    for (int opening = 0; opening < 3; ++opening) {
        ShowEnvelopeWindow(owner);
        ASSERT_NE(Envelope(), nullptr);
        auto images =
            reinterpret_cast<HIMAGELIST>(SendMessageA(List(), LVM_GETIMAGELIST, LVSIL_SMALL, 0));
        ASSERT_NE(images, nullptr);
        EXPECT_EQ(ImageList_GetImageCount(images), 2);
        if (opening == 0) {
            first = images;
            // Taken after the first window is open, so the baseline already includes the pictures.
            // Later openings must not raise it.
            held = GdiObjectsHeld;
        }
        EXPECT_EQ(images, first) << "made once";
        EXPECT_EQ(GdiObjectsHeld, held) << "nothing more is made for another window";
        // Closing the window makes the next round create a new one. Without this the loop would
        // only refresh the first.
        Press(IDCANCEL);
        ASSERT_EQ(Envelope(), nullptr);
        // A list view destroys its image lists along with itself unless it has the style
        // LVS_SHAREIMAGELISTS. Without sharing, the list kept for later windows would be gone
        // here.
        EXPECT_EQ(ImageList_GetImageCount(first), 2) << "kept when the window goes";
        EXPECT_EQ(GdiObjectsHeld, held);
    }
}

TEST_F(EnvelopeWindowTest, HideMarksTheEntryAndSelectsTheRowThatTookItsPlace)
{
    ThreeNew();
    ShowEnvelopeWindow(owner);
    ASSERT_EQ(Authors(), (std::vector<std::string>{"Cy", "Bob", "Ann"}));

    // The last row is the special case: no row moves up into index 2, so the selection goes to
    // index 1. Hiding row 0 below is the ordinary case, where Bob moves up from 1 to 0.
    SelectRow(List(), 2);
    Press(IDC_ENVELOPE_HIDE);
    EXPECT_EQ(StateOf("a"), Dismissed);
    EXPECT_EQ(Authors(), (std::vector<std::string>{"Cy", "Bob"}));
    EXPECT_EQ(SelectedRow(List()), 1) << "the new last row";

    SelectRow(List(), 0);
    Press(IDC_ENVELOPE_HIDE);
    EXPECT_EQ(StateOf("c"), Dismissed);
    EXPECT_EQ(Authors(), std::vector<std::string>{"Bob"});
    EXPECT_EQ(SelectedRow(List()), 0) << "the row that moved into first place";
    EXPECT_EQ(NumNew, 3) << "the counts follow only on leaving";

    // A state of zero under the mask LVIS_SELECTED clears the selection, and the index -1 applies
    // it to all rows at once.
    LVITEMA none = {};
    none.stateMask = LVIS_SELECTED;
    SendMessageA(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                 reinterpret_cast<LPARAM>(&none));
    ASSERT_EQ(SelectedRow(List()), -1); // nothing selected: nothing happens
    Press(IDC_ENVELOPE_HIDE);
    EXPECT_EQ(RowCount(List()), 1);
    EXPECT_EQ(StateOf("b"), New);

    SelectRow(List(), 0);
    Press(IDC_ENVELOPE_HIDE);
    EXPECT_EQ(RowCount(List()), 0);
    EXPECT_NE(Envelope(), nullptr) << "an empty list stays open";
    EXPECT_EQ(NumNew, 3);
    // Set by hand, so that the check after closing can see it being cleared.
    Blinking = 1;
    // Empties the queue, so that the list compared below holds only what Close posts.
    TakePosted();
    Press(IDCANCEL);
    EXPECT_EQ(Envelope(), nullptr);
    // All three entries are Dismissed by now, and that state counts neither as new nor as unread.
    EXPECT_EQ(NumNew, 0);
    EXPECT_EQ(UnreadCount, 0);
    EXPECT_EQ(Acknowledged, 1);
    EXPECT_EQ(Blinking, 0);
    EXPECT_STREQ(TipText, "No new mail, No unread");
    EXPECT_EQ(TakePosted(), (std::vector<PostedMessage>{{WM_TRAYICON, 0, WM_LBUTTONDOWN},
                                                        {WM_TRAYICON, 0, WM_LBUTTONUP},
                                                        {WM_REFRESHICON, 0, 0}}));

    // The three messages are still in the store, so this check meets them again. Their entries
    // must keep the Dismissed state and not become new a second time.
    Check();
    EXPECT_EQ(NumNew, 0) << "hidden messages are never counted again";
}

TEST_F(EnvelopeWindowTest, RunMailAndCloseAcknowledgeRecountAndPostInOrder)
{
    ThreeNew();
    ShowEnvelopeWindow(owner);
    SelectRow(List(), 0);
    // Hides Cy's message, so that the recount on leaving has something to change: from three new
    // messages to two.
    Press(IDC_ENVELOPE_HIDE);
    TakePosted();
    Press(IDOK);
    EXPECT_EQ(Envelope(), nullptr);
    EXPECT_EQ(NumNew, 2);
    EXPECT_EQ(UnreadCount, 2);
    EXPECT_STREQ(TipText, "2 new, 2 unread");
    // The same sequence as for Close, with the Run Mail command between the tray click and the
    // icon's refresh.
    EXPECT_EQ(TakePosted(), (std::vector<PostedMessage>{{WM_TRAYICON, 0, WM_LBUTTONDOWN},
                                                        {WM_TRAYICON, 0, WM_LBUTTONUP},
                                                        {WM_COMMAND, IDM_RUNMAIL, 0},
                                                        {WM_REFRESHICON, 0, 0}}));

    // A double click in the list acts as Run Mail.
    ShowEnvelopeWindow(owner);
    // A list view reports a double click to its parent through WM_NOTIFY. The code is cast because
    // NM_DBLCLK is negative while the field is unsigned.
    NMHDR click = {List(), IDC_ENVELOPE_LIST, static_cast<UINT>(NM_DBLCLK)};
    SendMessageA(Envelope(), WM_NOTIFY, IDC_ENVELOPE_LIST, reinterpret_cast<LPARAM>(&click));
    std::vector<PostedMessage> posted = TakePosted();
    EXPECT_EQ(Envelope(), nullptr);
    ASSERT_EQ(posted.size(), 4u);
    // Index 2 is the place after the two tray messages, where the Run Mail command stands in the
    // sequence above.
    EXPECT_EQ(posted[2], (PostedMessage{WM_COMMAND, IDM_RUNMAIL, 0}));
}

TEST_F(EnvelopeWindowTest, HelpOpensItsTopicAndKeepsTheWindow)
{
    ThreeNew();
    ShowEnvelopeWindow(owner);
    {
        // Lives only inside this block, so the second press further down finds no help file.
        HelpFilesBeside files({"Quillbell.chm"});
        Press(IDC_ENVELOPE_HELP);
    }
    ASSERT_EQ(outward.Count("HtmlHelpA"), 1);
    const RecordedCall &call = outward.calls.back();
    EXPECT_EQ(call.window, Envelope());
    EXPECT_EQ(call.verb, HelpFilesBeside::PathOf("Quillbell.chm"));
    EXPECT_EQ(call.number, static_cast<UINT>(HH_HELP_CONTEXT));
    // With HH_HELP_CONTEXT the data argument carries the topic's number.
    EXPECT_EQ(call.data, 18u);
    EXPECT_NE(Envelope(), nullptr);
    EXPECT_EQ(RowCount(List()), 3);

    // Without any help file: no box, the window stays.
    MessageBoxRecorder boxes;
    Press(IDC_ENVELOPE_HELP);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_NE(Envelope(), nullptr);
}

TEST_F(EnvelopeWindowTest, DeleteAsksThenDeletesFromTheStore)
{
    ThreeNew();
    ShowEnvelopeWindow(owner);
    SelectRow(List(), 1); // Bob
    MessageBoxRecorder boxes;
    // The answers are used up in order: the first question gets Cancel and the second gets OK.
    boxes.Answer(IDCANCEL);
    boxes.Answer(IDOK);

    Press(IDC_ENVELOPE_DELETE);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Quillbell");
    EXPECT_EQ(boxes.boxes[0].text, "Delete selected message from Bob ?");
    EXPECT_EQ(boxes.boxes[0].icon, static_cast<UINT>(MB_ICONQUESTION));
    EXPECT_EQ(boxes.boxes[0].owner, Envelope());
    EXPECT_EQ(Deletes(), 0) << "Cancel changes nothing";
    EXPECT_EQ(StateOf("b"), New);
    EXPECT_EQ(Authors(), (std::vector<std::string>{"Cy", "Bob", "Ann"}));

    Press(IDC_ENVELOPE_DELETE);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    ASSERT_EQ(Deletes(), 1);
    char ui[16];
    // The log shows the dialog's handle in hexadecimal. The handle differs from run to run, so the
    // expected text is put together here.
    wsprintfA(ui, "0x%lx", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(Envelope())));
    EXPECT_NE(fake.Log().find(std::string("MAPIDeleteMail session=0x5150 ui=") + ui +
                              " id=\"b\" flags=0x0 reserved=0"),
              std::string::npos)
        << fake.Log();
    // The entry is not released by the deletion. It is only marked, which keeps it out of the
    // recount on closing, and the next check drops it once the store no longer has the message.
    EXPECT_EQ(StateOf("b"), Unconfirmed);
    EXPECT_EQ(Authors(), (std::vector<std::string>{"Cy", "Ann"}));
    // Ann moved up from index 2 into Bob's place and is selected.
    EXPECT_EQ(SelectedRow(List()), 1);

    Press(IDCANCEL);
    EXPECT_EQ(NumNew, 2);
    Check();
    EXPECT_EQ(StateOf("b"), -1) << "gone from the store, dropped by the next check";
    EXPECT_EQ(NumNew, 2);
}

TEST_F(EnvelopeWindowTest, DeleteWithoutAMailSystemSaysSoAndKeepsEverything)
{
    ThreeNew();
    ShowEnvelopeWindow(owner);
    // The session ends only after the window is filled, so a row is selected and Delete gets as
    // far as needing the mail system.
    LogOffMapi(nullptr);
    MessageBoxRecorder boxes;
    Press(IDC_ENVELOPE_DELETE);
    // The one box is the error: without a mail system the user is not asked to confirm first.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "No mail system is connected, so Quillbell cannot delete the message.\n"
              "Check the mail system in Quillbell's Properties, or restart Quillbell.");
    EXPECT_EQ(boxes.boxes[0].caption, "Quillbell");
    EXPECT_EQ(boxes.boxes[0].icon, static_cast<UINT>(MB_ICONHAND));
    EXPECT_EQ(Deletes(), 0);
    // The first row, Cy's, was selected on opening, so this is the message that Delete would have
    // reached.
    EXPECT_EQ(StateOf("c"), New);
    EXPECT_EQ(RowCount(List()), 3);
    Press(IDCANCEL);
}

// The open point: rows outlive their entries when a check drops messages read elsewhere.
TEST_F(EnvelopeWindowTest, RowsOfMessagesReadElsewhereReachNothing)
{
    ThreeNew();
    ShowEnvelopeWindow(owner);
    ASSERT_EQ(Authors(), (std::vector<std::string>{"Cy", "Bob", "Ann"}));
    fake.Remove("a");
    fake.Remove("b");
    // No new mail arrived, so this check does not refill the open window and the old rows stay.
    Check(); // releases the entries of a and b while their rows are shown
    ASSERT_EQ(StateOf("a"), -1);
    ASSERT_EQ(StateOf("b"), -1);
    ASSERT_EQ(RowCount(List()), 3) << "the list is a snapshot";

    // Paints the rows at once, which makes the list ask for their texts while two of the entries
    // are already gone.
    RedrawWindow(List(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(CellText(List(), 1, column), "") << "Bob's row is blank";
        EXPECT_EQ(CellText(List(), 2, column), "");
    }
    EXPECT_EQ(CellText(List(), 0, 0), "Cy");

    MessageBoxRecorder boxes;
    SelectRow(List(), 1);
    // The row goes although there is no entry left to mark. The blank row that remains is Ann's.
    Press(IDC_ENVELOPE_HIDE);
    EXPECT_EQ(Authors(), (std::vector<std::string>{"Cy", ""}));
    SelectRow(List(), 1);
    // Delete treats such a row like Hide does: it removes the row without a question and without a
    // call to the mail system.
    Press(IDC_ENVELOPE_DELETE);
    EXPECT_TRUE(boxes.boxes.empty()) << "nothing to ask about";
    EXPECT_EQ(Deletes(), 0);
    EXPECT_EQ(Authors(), std::vector<std::string>{"Cy"});
    EXPECT_EQ(StateOf("c"), New);

    // Another read elsewhere; the next refill leaves its row out.
    fake.Remove("c");
    // A check refills the open window only when it brings new mail, so a new message has to arrive
    // along with the removal.
    Deliver("d", "Dee", "Dates");
    Check();
    EXPECT_EQ(Authors(), std::vector<std::string>{"Dee"});
}

TEST_F(EnvelopeWindowTest, WindowThatCannotBeCreatedIsToldAndTriedAgainLater)
{
    ThreeNew();
    // Dialog templates are looked up in this module. The system library has no such dialog, so
    // creating the window fails.
    InstanceHandle = GetModuleHandleA("kernel32.dll");
    MessageBoxRecorder boxes;
    ShowEnvelopeWindow(owner);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Quillbell");
    EXPECT_EQ(boxes.boxes[0].text, "Unable to show envelope information");
    EXPECT_EQ(boxes.boxes[0].icon, static_cast<UINT>(MB_ICONHAND));
    EXPECT_EQ(boxes.boxes[0].owner, owner);
    EXPECT_EQ(Envelope(), nullptr);

    // Back to the program's own module. The second attempt shows that the failed one left nothing
    // behind that blocks a later window.
    InstanceHandle = GetModuleHandleA(nullptr);
    ShowEnvelopeWindow(owner);
    EXPECT_NE(Envelope(), nullptr);
}

TEST_F(EnvelopeWindowTest, RecountCountsByState)
{
    ThreeNew();
    // One entry for each kind of count: OldUnread is only unread, JustArrived is both new and
    // unread, and Unconfirmed is neither. That makes 1 new and 2 unread.
    FindInboxEntry(InboxList, "a")->State = OldUnread;
    FindInboxEntry(InboxList, "b")->State = JustArrived;
    FindInboxEntry(InboxList, "c")->State = Unconfirmed;
    // Both flags start opposite to the values expected at the end, so the second recount has to
    // change them.
    Acknowledged = 0;
    Blinking = 1;
    RecountMessages();
    EXPECT_EQ(NumNew, 1);
    EXPECT_EQ(UnreadCount, 2);
    EXPECT_EQ(Blinking, 1) << "new mail is still there";
    FindInboxEntry(InboxList, "b")->State = Dismissed;
    RecountMessages();
    EXPECT_EQ(NumNew, 0);
    EXPECT_EQ(UnreadCount, 1);
    // It is the lack of new mail that sets this flag and stops the blinking. The one message still
    // unread does not prevent it.
    EXPECT_EQ(Acknowledged, 1);
    EXPECT_EQ(Blinking, 0);
    EXPECT_STREQ(TipText, "No new mail, 1 unread");
}

} // namespace
