// The Custom Notification page inside the real sheet: the list and its texts on demand, the
// fields enabled with a selection, commits on focus loss and on OK, Add, Remove, the raise of
// the limit, and Cancel.
#include "props_fixture.h"

#include "platform/gdi_count.h"
#include "props/custom_notification_page.h"
#include "props/rule_list.h"

#include <cstring>

namespace {

// The controls that are of use only with a selected rule. Add and Remove are not among them, and
// the test checks IDC_CUSTOM_SELECT by itself.
const int RuleControls[] = {
    IDC_CUSTOM_AUTHORCOND, IDC_CUSTOM_SUBJECTCOND, IDC_CUSTOM_AUTHOR,   IDC_CUSTOM_SUBJECT,
    IDC_CUSTOM_MEDIAFILE,  IDC_CUSTOM_MESSAGE,     IDC_CUSTOM_NONOTIFY, IDC_CUSTOM_BEEP,
    IDC_CUSTOM_MEDIAFLAG,  IDC_CUSTOM_MESSAGEFLAG, IDC_CUSTOM_BROWSE,   IDC_CUSTOM_PLAY,
};

class CustomPageTest : public PropsTest {
protected:
    void SetUp() override
    {
        PropsTest::SetUp();
        // Opens the sheet on the rule page. It is set after the base SetUp, so it stands whatever
        // that one puts into the settings.
        AppSettings.LastPropPage = 1;
    }

    static HWND List(HWND page) { return GetDlgItem(page, IDC_CUSTOM_LIST); }
    static int Rows(HWND page)
    {
        return static_cast<int>(SendMessageA(List(page), LVM_GETITEMCOUNT, 0, 0));
    }
    static std::string Cell(HWND page, int row, int column)
    {
        char text[300] = "";
        LVITEMA item = {};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessageA(List(page), LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
        return text;
    }
    static std::vector<std::string> Row(HWND page, int row)
    {
        return {Cell(page, row, 0), Cell(page, row, 1), Cell(page, row, 2)};
    }
    static int SelectedRow(HWND page)
    {
        // Gives -1 when no row is selected.
        return static_cast<int>(
            SendMessageA(List(page), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    }
    static int ImageOf(HWND page, int row)
    {
        LVITEMA item = {};
        item.mask = LVIF_IMAGE;
        item.iItem = row;
        SendMessageA(List(page), LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
        return item.iImage;
    }
    static void Select(HWND page, int row)
    {
        LVITEMA item = {};
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        // Sent, not posted: the page has handled the change of selection by the time this returns,
        // so a test can look at the table on its next line.
        SendMessageA(List(page), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
    }
    static void Click(HWND page, int id) { SendMessageA(GetDlgItem(page, id), BM_CLICK, 0, 0); }
    // The control loses the focus, as when the user moves on.
    static void Leave(HWND page, int id, WORD code)
    {
        // Imitates the control's notice, with the id in the low word and the code in the high one.
        // The focus itself does not move, so a test can also send a code that is not a focus loss.
        SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, code),
                     reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
    }
    static bool RuleFieldsEnabled(HWND page, bool expected)
    {
        bool all = true;
        for (int id : RuleControls)
            all = all && IsEnabled(page, id) == expected;
        return all;
    }
    static CustomNotification Slot(int slot)
    {
        // The rule is copied out while the table is locked, so the caller holds no pointer into
        // it. A missing table or a slot past the end gives a zeroed rule, which differs from a
        // removed one: that has -1 in AuthorCond.
        CustomNotificationLock table;
        CustomNotification rule = {};
        if (table && slot < table.Count())
            rule = table.Slots()[slot];
        return rule;
    }
};

using Cells = std::vector<std::string>;

TEST_F(CustomPageTest, ListsTheRulesAndEditsTheSelectedOne)
{
    // Slots 0, 2 and 5 are filled. The list has no rows for the free ones between them, so they
    // become rows 0, 1 and 2.
    StoreRule(0, StartsWith, "Pat", Any, "ignored", 1, 1, 1);
    StoreRule(2, Any, "text kept but not shown", Contains, "lunch", 0, 0, 0);
    StoreRule(5, Equals, "Boss", 7, "odd condition", 1, 1, 0, 1);
    LoadCustomNotifications();
    RunSheet([&](HWND sheet) {
        EXPECT_EQ(1, CurrentPageIndex(sheet));
        HWND page = CurrentPage(sheet);
        ASSERT_EQ(3, Rows(page));
        EXPECT_EQ((Cells{"starts with \"Pat\"", "Any", "Beep Message Media-File "}), Row(page, 0));
        // The author text is stored but hidden, because the condition Any does not use it.
        EXPECT_EQ((Cells{"Any", "contains \"lunch\"", ""}), Row(page, 1));
        // The subject condition 7 has no wording, so the text stands alone without quotes. The
        // last argument of this rule sets NoNotify, and the third cell then reads "None" although
        // its beep flag is set.
        EXPECT_EQ((Cells{"equals \"Boss\"", "odd condition", "None"}), Row(page, 2));
        EXPECT_EQ(-1, SelectedRow(page));
        EXPECT_TRUE(RuleFieldsEnabled(page, false)) << "greyed while nothing is selected";
        EXPECT_FALSE(IsEnabled(page, IDC_CUSTOM_SELECT));
        EXPECT_TRUE(GetWindowLongA(List(page), GWL_STYLE) & LVS_SHOWSELALWAYS);
        char header[32] = "";
        LVCOLUMNA column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = header;
        column.cchTextMax = sizeof header;
        SendMessageA(List(page), LVM_GETCOLUMNA, 2, reinterpret_cast<LPARAM>(&column));
        EXPECT_STREQ("Notification", header);
        EXPECT_EQ(100, column.cx);

        // Add takes the lowest free slot, 1; its row stands at the top, selected and marked.
        Click(page, IDC_CUSTOM_ADD);
        ASSERT_EQ(4, Rows(page));
        EXPECT_EQ(0, SelectedRow(page));
        EXPECT_EQ(0, SelectedRuleRowOf(page));
        EXPECT_EQ(1, ImageOf(page, 0));
        // The other rows moved down by one: row 1 is now slot 0, row 2 is slot 2 and row 3 is slot
        // 5.
        EXPECT_EQ(0, ImageOf(page, 1));
        EXPECT_EQ((Cells{"Any", "Any", "Beep "}), Row(page, 0));
        EXPECT_EQ(0, Slot(1).AuthorCond);
        EXPECT_TRUE(RuleFieldsEnabled(page, true));
        EXPECT_EQ(0, SendDlgItemMessageA(page, IDC_CUSTOM_AUTHORCOND, CB_GETCURSEL, 0, 0));
        EXPECT_EQ("", TextOf(page, IDC_CUSTOM_AUTHOR));
        EXPECT_TRUE(IsChecked(page, IDC_CUSTOM_BEEP));
        EXPECT_FALSE(IsChecked(page, IDC_CUSTOM_MESSAGEFLAG));

        // Typing changes the rule only when the field is left.
        SetText(page, IDC_CUSTOM_AUTHOR, std::string(50, 'a'));
        EXPECT_STREQ("", Slot(1).Author);
        Leave(page, IDC_CUSTOM_AUTHOR, EN_KILLFOCUS);
        EXPECT_EQ(std::string(49, 'a'), Slot(1).Author) << "a 50-character author keeps 49";
        // The condition's value serves as the index in the box. A selection set by message sends
        // no notice to the page, so the focus loss has to be reported by hand.
        SendDlgItemMessageA(page, IDC_CUSTOM_AUTHORCOND, CB_SETCURSEL, Equals, 0);
        Leave(page, IDC_CUSTOM_AUTHORCOND, CBN_KILLFOCUS);
        EXPECT_EQ("equals \"" + std::string(49, 'a') + "\"", Cell(page, 0, 0)) << "redrawn at once";
        SetChecked(page, IDC_CUSTOM_NONOTIFY, true);
        Leave(page, IDC_CUSTOM_NONOTIFY, BN_KILLFOCUS);
        // NoNotify outweighs Beep, which is still set at this point.
        EXPECT_EQ("None", Cell(page, 0, 2));
        SetChecked(page, IDC_CUSTOM_NONOTIFY, false);
        SetChecked(page, IDC_CUSTOM_BEEP, false);
        Leave(page, IDC_CUSTOM_BEEP, BN_CLICKED); // not a focus loss: nothing yet
        EXPECT_EQ(1, Slot(1).NoNotify);

        // Moving to another row commits first, then loads the other rule.
        SetText(page, IDC_CUSTOM_SUBJECT, "typed");
        Leave(page, IDC_CUSTOM_SUBJECT, EN_KILLFOCUS);
        Select(page, 1);
        // The subject is stored, yet its cell below still reads "Any", since its condition was not
        // changed. The two boxes cleared earlier have reached the slot as well, which leaves the
        // third cell empty.
        EXPECT_STREQ("typed", Slot(1).Subject);
        EXPECT_EQ(0, Slot(1).NoNotify);
        EXPECT_EQ(0, Slot(1).Beep);
        EXPECT_EQ((Cells{"equals \"" + std::string(49, 'a') + "\"", "Any", ""}), Row(page, 0));
        EXPECT_EQ(0, ImageOf(page, 0));
        EXPECT_EQ(1, ImageOf(page, 1));
        // Row 1 is slot 0, whose stored author is "Pat".
        EXPECT_EQ("Pat", TextOf(page, IDC_CUSTOM_AUTHOR));
        EXPECT_EQ(StartsWith, SendDlgItemMessageA(page, IDC_CUSTOM_AUTHORCOND, CB_GETCURSEL, 0, 0));

        // Remove: the row goes, nothing stays selected, the fields grey.
        Click(page, IDC_CUSTOM_REMOVE);
        EXPECT_EQ(3, Rows(page));
        EXPECT_EQ(-1, SelectedRow(page));
        EXPECT_EQ(-1, SelectedRuleRowOf(page));
        EXPECT_TRUE(RuleFieldsEnabled(page, false));
        // -1 in AuthorCond marks the slot as free; the table itself keeps its size.
        EXPECT_EQ(-1, Slot(0).AuthorCond);
        Click(page, IDC_CUSTOM_REMOVE); // nothing selected: nothing happens
        EXPECT_EQ(3, Rows(page));

        // OK commits what is typed, before anything is stored.
        Select(page, 2);
        SetText(page, IDC_CUSTOM_MESSAGE, "from the boss");
        PressOk(sheet);
    });
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, RuleKey(0).c_str())) << "the removed rule's key";
    EXPECT_EQ("typed", StoredText("Subject", RuleKey(1)));
    EXPECT_EQ(std::string(49, 'a'), StoredText("Author", RuleKey(1)));
    EXPECT_EQ(Contains, StoredNumber("SubjectCond", RuleKey(2))) << "other rules keep their keys";
    EXPECT_EQ("from the boss", StoredText("Message", RuleKey(5)));
    EXPECT_EQ(1, StoredNumber("LastPropPage"));
}

TEST_F(CustomPageTest, FullTableRaisesTheLimitByFiveAndCancelKeepsTheRaise)
{
    // Ten rules fill all ten slots, so Add finds no free one and has to ask about the limit.
    for (int slot = 0; slot < 10; ++slot)
        StoreRule(slot, Equals, ("author " + std::to_string(slot)).c_str(), Any, "");
    LoadCustomNotifications();
    const LONG gdiBefore = GdiObjectsHeld;
    RunSheet([&](HWND sheet) {
        HWND page = CurrentPage(sheet);
        ASSERT_EQ(10, Rows(page));
        EXPECT_EQ(gdiBefore + 1, GdiObjectsHeld) << "the list's image list";
        Select(page, 3);
        SetText(page, IDC_CUSTOM_AUTHOR, "edited before the raise");
        Leave(page, IDC_CUSTOM_AUTHOR, EN_KILLFOCUS);

        // The answer is laid ready before the click, because the question is asked while the click
        // is still being handled.
        boxes.Answer(IDCANCEL);
        Click(page, IDC_CUSTOM_ADD);
        EXPECT_EQ(10, Rows(page)) << "Cancel changes nothing";
        EXPECT_EQ(10, AppSettings.NumNotifies);
        EXPECT_EQ(-12345, StoredNumber("NumNotifies"));

        boxes.Answer(IDOK);
        // The table grows from 10 to 15 slots. The raise also refills the list, so rows and slots
        // are matched anew below.
        Click(page, IDC_CUSTOM_ADD);
        EXPECT_EQ(15, AppSettings.NumNotifies);
        EXPECT_EQ(15, StoredNumber("NumNotifies")) << "written at once";
        EXPECT_EQ("edited before the raise", StoredText("Author", RuleKey(3)))
            << "stored at the raise";
        ASSERT_EQ(11, Rows(page));
        EXPECT_EQ(0, SelectedRow(page));
        EXPECT_EQ(10, RuleSlotOfRow(List(page), 0)) << "the new rule takes slot 10 (key 11)";
        EXPECT_EQ((Cells{"Any", "Any", "Beep "}), Row(page, 0));
        // With the new rule on top, each old rule stands one row below its slot number: slot 0 is
        // in row 1.
        EXPECT_EQ((Cells{"equals \"author 0\"", "Any", "Beep "}), Row(page, 1));
        EXPECT_EQ(gdiBefore + 1, GdiObjectsHeld)
            << "the refill's image list took the old one's place";

        SetText(page, IDC_CUSTOM_SUBJECT, "after the raise");
        Leave(page, IDC_CUSTOM_SUBJECT, EN_KILLFOCUS);
        // Row 5 is slot 4, which is the slot looked at after Cancel.
        Select(page, 5);
        Click(page, IDC_CUSTOM_REMOVE);
        PressCancel(sheet);
    });
    EXPECT_EQ(gdiBefore, GdiObjectsHeld) << "the image list went with the page";
    ASSERT_EQ(2u, boxes.boxes.size());
    EXPECT_EQ("You have reached the custom notification limit.Choose [OK] to save current "
              "notifications and increase the limit.",
              boxes.boxes[0].text);
    EXPECT_EQ("Quillbell", boxes.boxes[0].caption);
    EXPECT_EQ(static_cast<UINT>(MB_ICONASTERISK), boxes.boxes[0].icon);
    // The limit is not taken back by Cancel, unlike the edits made after the raise.
    EXPECT_EQ(15, AppSettings.NumNotifies);
    EXPECT_EQ(15, StoredNumber("NumNotifies"));
    // Cancel reloads the rules as stored at the raise.
    EXPECT_EQ(-1, Slot(10).AuthorCond) << "the rule added after the raise is undone";
    EXPECT_EQ(Equals, Slot(4).AuthorCond) << "the removal is undone";
    EXPECT_STREQ("edited before the raise", Slot(3).Author);
    // The rule in slot 10 lived only in memory, so no key was written for it.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, RuleKey(10).c_str()));
}

TEST_F(CustomPageTest, BrowseAndPlayUseTheMediaField)
{
    StoreRule(0, Any, "", Any, "");
    LoadCustomNotifications();
    std::string chooserTitle;
    RunSheet([&](HWND sheet) {
        HWND page = CurrentPage(sheet);
        Select(page, 0);
        // Set without reporting a focus loss, so the table still has an empty file name. Play
        // therefore has to take the path from the field.
        SetText(page, IDC_CUSTOM_MEDIAFILE, "C:\\movie.avi");
        Click(page, IDC_CUSTOM_PLAY);
        // The handler has to be in place before Browse is clicked, since the click returns only
        // after the chooser has closed.
        script.On("Choose Media File", [&](HWND chooser) {
            chooserTitle = CaptionOf(chooser);
            PostMessageA(chooser, WM_COMMAND, IDCANCEL, 0);
        });
        Click(page, IDC_CUSTOM_BROWSE);
        // A cancelled chooser leaves the path in the field as it was.
        EXPECT_EQ("C:\\movie.avi", TextOf(page, IDC_CUSTOM_MEDIAFILE));
        EXPECT_STREQ("", Slot(0).MediaFile) << "Play and Browse do not change the rule";
        PressCancel(sheet);
    });
    EXPECT_EQ("Choose Media File", chooserTitle);
    ASSERT_EQ(1, recorder.Count("ShellExecuteA"));
    EXPECT_EQ("play", recorder.calls[0].verb);
    EXPECT_EQ("C:\\movie.avi", recorder.calls[0].file);
}

// OK applies only the pages that were shown; a refusal on the first page keeps the page in
// front and the pages after it unapplied.
class SheetPagesTest : public CustomPageTest {};

TEST_F(SheetPagesTest, OkAppliesOnlyThePagesShown)
{
    StoreRule(0, Any, "", Any, "");
    LoadCustomNotifications();
    // Only the rule page was shown: the empty mail program is never checked.
    RunSheet([&](HWND sheet) {
        HWND page = CurrentPage(sheet);
        Select(page, 0);
        Click(page, IDC_CUSTOM_REMOVE);
        PressOk(sheet);
    });
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, RuleKey(0).c_str()));

    // Now the first page fails while the rule page is in front.
    StoreRule(0, Any, "", Any, "");
    LoadCustomNotifications();
    // The sheet now opens on the first page and the test moves on to the second, so both count as
    // shown and OK has to ask both.
    AppSettings.LastPropPage = 0;
    HWND rulePage = nullptr;
    int inFront = -1;
    RunSheet([&](HWND sheet) {
        SelectPage(sheet, 1);
        rulePage = CurrentPage(sheet);
        Select(rulePage, 0);
        Click(rulePage, IDC_CUSTOM_REMOVE);
        PressOk(sheet);
        // Read while the sheet is still open. The refused OK did not close it, which is also why
        // Cancel has to be pressed next.
        inFront = CurrentPageIndex(sheet);
        PressCancel(sheet);
    });
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("Can't find specified mail program.", boxes.boxes[0].text);
    EXPECT_EQ(1, inFront) << "the sheet stays on Custom Notification";
    // The rule was removed in the table only. Its key is still there, and Cancel can load it again
    // from the store.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, RuleKey(0).c_str()))
        << "the rule page was not applied";
    EXPECT_EQ(Any, Slot(0).AuthorCond) << "Cancel brought the removed rule back";
}

// Each field of the selected rule reaches the table when the focus leaves it, without Apply:
// the focus really moves, so the control itself tells the page.
TEST_F(CustomPageTest, EveryRuleFieldCommitsWhenItLosesTheFocus)
{
    // All flags start at 0 and the texts empty, so each edit below makes a difference that can be
    // seen.
    StoreRule(0, Any, "", Any, "", 0, 0, 0, 0);
    LoadCustomNotifications();
    // One field's test: edit changes the control on the page, and committed looks for the new
    // value in a copy of the rule.
    struct FieldCase {
        const char *field;
        int id;
        std::function<void(HWND)> edit;
        std::function<bool(const CustomNotification &)> committed;
    };
    auto type = [](int id, const char *text) {
        // The values are captured by copy, because the function runs long after this call has
        // ended. The texts are literals, so their pointers stay good.
        return [id, text](HWND page) { SetText(page, id, text); };
    };
    auto tick = [](int id) { return [id](HWND page) { SetChecked(page, id, true); }; };
    auto choose = [](int id, LONG cond) {
        return [id, cond](HWND page) { SendDlgItemMessageA(page, id, CB_SETCURSEL, cond, 0); };
    };
    const FieldCase cases[] = {
        {"Author", IDC_CUSTOM_AUTHOR, type(IDC_CUSTOM_AUTHOR, "Ann"),
         [](const CustomNotification &r) { return strcmp(r.Author, "Ann") == 0; }},
        {"Subject", IDC_CUSTOM_SUBJECT, type(IDC_CUSTOM_SUBJECT, "lunch"),
         [](const CustomNotification &r) { return strcmp(r.Subject, "lunch") == 0; }},
        {"Message", IDC_CUSTOM_MESSAGE, type(IDC_CUSTOM_MESSAGE, "Lunch is served."),
         [](const CustomNotification &r) { return strcmp(r.Message, "Lunch is served.") == 0; }},
        {"MediaFile", IDC_CUSTOM_MEDIAFILE, type(IDC_CUSTOM_MEDIAFILE, "C:\\gong.wav"),
         [](const CustomNotification &r) { return strcmp(r.MediaFile, "C:\\gong.wav") == 0; }},
        {"AuthorCond", IDC_CUSTOM_AUTHORCOND, choose(IDC_CUSTOM_AUTHORCOND, StartsWith),
         [](const CustomNotification &r) { return r.AuthorCond == StartsWith; }},
        {"SubjectCond", IDC_CUSTOM_SUBJECTCOND, choose(IDC_CUSTOM_SUBJECTCOND, Contains),
         [](const CustomNotification &r) { return r.SubjectCond == Contains; }},
        {"NoNotify", IDC_CUSTOM_NONOTIFY, tick(IDC_CUSTOM_NONOTIFY),
         [](const CustomNotification &r) { return r.NoNotify == 1; }},
        {"Beep", IDC_CUSTOM_BEEP, tick(IDC_CUSTOM_BEEP),
         [](const CustomNotification &r) { return r.Beep == 1; }},
        {"MediaFlag", IDC_CUSTOM_MEDIAFLAG, tick(IDC_CUSTOM_MEDIAFLAG),
         [](const CustomNotification &r) { return r.MediaFlag == 1; }},
        {"MessageFlag", IDC_CUSTOM_MESSAGEFLAG, tick(IDC_CUSTOM_MESSAGEFLAG),
         [](const CustomNotification &r) { return r.MessageFlag == 1; }},
    };
    RunSheet([&](HWND sheet) {
        HWND page = CurrentPage(sheet);
        Select(page, 0);
        for (const FieldCase &c : cases) {
            SCOPED_TRACE(c.field);
            // The focus is really given to the field first; without it the later move would take
            // no focus away and the page would hear nothing.
            SetFocus(GetDlgItem(page, c.id));
            ASSERT_EQ(GetDlgItem(page, c.id), GetFocus());
            c.edit(page);
            // Checked before the field is left, so a commit on each keystroke would fail here, and
            // so would a value the rule had from the start.
            EXPECT_FALSE(c.committed(Slot(0))) << "typed, not yet left";
            SetFocus(GetDlgItem(page, IDC_CUSTOM_ADD)); // moves on without pressing anything
            EXPECT_TRUE(c.committed(Slot(0))) << "in the table once the field is left";
        }
        PressCancel(sheet);
    });
    EXPECT_TRUE(boxes.boxes.empty());
}

// A real click of the mouse at the middle of a row's first column, and the loop run until the
// list has taken it.
void ClickRowWithTheMouse(HWND page, int row)
{
    HWND list = GetDlgItem(page, IDC_CUSTOM_LIST);
    RECT cell = {};
    // The message reads from left which part of the row is wanted, so it has to be filled in
    // before the call, which then overwrites it with the rectangle.
    cell.left = LVIR_LABEL;
    ASSERT_TRUE(SendMessageA(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&cell)));
    POINT at = {(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
    ClientToScreen(list, &at);
    SetForegroundWindow(GetAncestor(page, GA_ROOT));
    INPUT inputs[3] = {};
    for (INPUT &input : inputs) {
        input.type = INPUT_MOUSE;
        // Absolute mouse positions divide the screen into 65536 steps. The added 1 keeps rounding
        // from landing one pixel short: on a screen 1366 wide, x 200 gives 9595, which maps back
        // to 199.99, while 9596 maps to 200.01.
        input.mi.dx = MulDiv(at.x, 65536, GetSystemMetrics(SM_CXSCREEN)) + 1;
        input.mi.dy = MulDiv(at.y, 65536, GetSystemMetrics(SM_CYSCREEN)) + 1;
        input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    }
    // All three events carry the same position. The first only moves, the second presses and the
    // third releases, so the press does not depend on where the pointer was.
    inputs[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    inputs[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    ASSERT_EQ(3u, SendInput(3, inputs, sizeof(INPUT)));
    // SendInput only puts the events into the input queue. The loop runs for up to 5 seconds until
    // the row is selected and the list has the focus; either one alone could be seen halfway
    // through the click.
    EXPECT_TRUE(PumpUntil(
        [&] {
            return SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) ==
                       row &&
                   GetFocus() == list;
        },
        5000))
        << "the click reached row " << row;
    PumpPending();
}

// What was typed into the selected rule survives a mouse click on another row, whatever the
// order in which the list's deselection and the field's focus loss arrive.
TEST_F(CustomPageTest, AMouseClickOnAnotherRowKeepsWhatWasTypedIntoTheSelectedRule)
{
    StoreRule(0, Contains, "Pat", Any, "");
    StoreRule(1, Equals, "Boss", Any, "");
    LoadCustomNotifications();
    std::string fieldsAfter;
    RunSheet([&](HWND sheet) {
        HWND page = CurrentPage(sheet);
        ClickRowWithTheMouse(page, 0);
        ASSERT_EQ("Pat", TextOf(page, IDC_CUSTOM_AUTHOR));
        SetFocus(GetDlgItem(page, IDC_CUSTOM_AUTHOR));
        SetText(page, IDC_CUSTOM_AUTHOR, "Patricia");
        // Moving on to the subject takes the focus from the author field, so "Patricia" is
        // committed by an ordinary focus loss.
        SetFocus(GetDlgItem(page, IDC_CUSTOM_SUBJECT));
        SetText(page, IDC_CUSTOM_SUBJECT, "typed, never left");
        // The subject still has the focus here, so the click itself brings both its focus loss and
        // the change of row. Were the text committed after the change, it would land in slot 1.
        ClickRowWithTheMouse(page, 1);
        EXPECT_STREQ("Patricia", Slot(0).Author);
        EXPECT_STREQ("typed, never left", Slot(0).Subject);
        EXPECT_STREQ("Boss", Slot(1).Author) << "the other rule takes nothing of it";
        EXPECT_STREQ("", Slot(1).Subject);
        // Read before OK, because the page's controls do not outlive the sheet.
        fieldsAfter = TextOf(page, IDC_CUSTOM_AUTHOR);
        PressOk(sheet);
    });
    EXPECT_EQ("Boss", fieldsAfter);
    // Loading again replaces the table in memory, so the checks below see what was really stored.
    LoadCustomNotifications();
    EXPECT_STREQ("Patricia", Slot(0).Author) << "stored with OK";
    EXPECT_STREQ("typed, never left", Slot(0).Subject);
    EXPECT_STREQ("Boss", Slot(1).Author);
}

// A stored condition outside the four (7 never matches) stays what it was when the user only
// selects the rule, and changes when the user picks one.
TEST_F(CustomPageTest, AConditionOutsideTheFourIsKeptUnlessTheUserPicksOne)
{
    // Slot 0 has ordinary conditions, slot 1 an odd one for the subject and slot 2 odd ones for
    // both, so moving between them mixes choices the boxes can show with some they cannot.
    StoreRule(0, Any, "", Contains, "lunch");
    StoreRule(1, Equals, "Boss", 7, "odd condition");
    StoreRule(2, 9, "odder", 7, "still odd");
    LoadCustomNotifications();
    RunSheet([&](HWND sheet) {
        HWND page = CurrentPage(sheet);
        // The rows are visited in both directions, so a choice left in a box by one rule would
        // turn up in the next. The last is row 2, which the steps after the loop work on.
        for (int row : {0, 1, 2, 1, 0, 2}) {
            Select(page, row);
            // Both boxes gain and lose the focus with nothing picked. Each loss is a chance to
            // commit, and it must not put the box's -1 in place of the stored 7 or 9.
            SetFocus(GetDlgItem(page, IDC_CUSTOM_SUBJECTCOND));
            SetFocus(GetDlgItem(page, IDC_CUSTOM_AUTHORCOND));
            SetFocus(List(page));
        }
        EXPECT_EQ(-1, SendDlgItemMessageA(page, IDC_CUSTOM_SUBJECTCOND, CB_GETCURSEL, 0, 0))
            << "no choice shown for a condition the box does not have";
        // Only the author's condition is picked. The 9 has to give way to StartsWith, while the 7
        // beside it in the same rule has to stay through the same commit.
        SendDlgItemMessageA(page, IDC_CUSTOM_AUTHORCOND, CB_SETCURSEL, StartsWith, 0);
        Leave(page, IDC_CUSTOM_AUTHORCOND, CBN_KILLFOCUS);
        PressOk(sheet);
    });
    LoadCustomNotifications();
    EXPECT_EQ(Contains, Slot(0).SubjectCond);
    EXPECT_EQ(Equals, Slot(1).AuthorCond);
    EXPECT_EQ(7, Slot(1).SubjectCond) << "selected, never changed";
    EXPECT_EQ(StartsWith, Slot(2).AuthorCond) << "picked by the user";
    EXPECT_EQ(7, Slot(2).SubjectCond);
}

} // namespace
