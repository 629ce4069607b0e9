/*
 * Puts the notifier into a known state around each test and lets tests read its windows. SetUp
 * writes the settings, creates the owner window, binds and logs on the fake mail library and
 * resets the globals; a test then delivers messages, runs a check and reads the result through the
 * window helpers or TakePosted. The owner's window procedure fills the shared list of posted
 * messages, which SetUp clears and TakePosted empties. TearDown destroys the owner before it frees
 * the tables, and logs off before it unbinds.
 */
#include "notify_fixture.h"

#include <windows.h>
#include <commctrl.h>

#include <cstring>

#include "mail/inbox.h"
#include "mail/inbox_testing.h"
#include "mail/mapi_binding.h"
#include "msgbox_recorder.h"
#include "notify/check_notifications.h"
#include "notify/message_window.h"
#include "platform/process_state.h"
#include "registry_helpers.h"
#include "res/resource.h"
#include "settings/settings.h"

namespace {

std::vector<PostedMessage> Posted;

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A message is recorded when it is dispatched, not when it is posted, so the queue has to be
    // pumped before the list is complete.
    if (message == WM_TRAYICON || message == WM_REFRESHICON || message == WM_COMMAND)
        Posted.push_back({message, wParam, lParam});
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateOwner()
{
    // The class is registered once per process, because a second registration under the same name
    // fails; every test shares it.
    static ATOM atom = 0;
    if (atom == 0) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = OwnerProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "QuillbellNotifyOwner";
        atom = RegisterClassA(&wc);
    }
    return CreateWindowExA(0, "QuillbellNotifyOwner", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10,
                           nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

struct CaptionSearch {
    const char *caption;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectCaptioned(HWND window, LPARAM lParam)
{
    auto *search = reinterpret_cast<CaptionSearch *>(lParam);
    // Text is cut at 127 characters, so a longer caption would not match.
    char text[128] = "";
    GetWindowTextA(window, text, sizeof text);
    if (strcmp(text, search->caption) == 0)
        search->found.insert(search->found.begin(), window); // listed newest first
    return TRUE;
}

} // namespace

CustomNotification AnyRule()
{
    CustomNotification rule = {};
    rule.AuthorCond = Any;
    rule.SubjectCond = Any;
    return rule;
}

void SetRules(const std::vector<CustomNotification> &rules)
{
    // The stored settings go before the load, so the slots hold what the vector gives and nothing
    // kept from an earlier store. With two rules NumNotifies is 2 and the load has to give a table
    // of two slots.
    DeleteRegTree(HKEY_CURRENT_USER, SettingsKeyPath);
    AppSettings.NumNotifies = static_cast<LONG>(rules.size());
    LoadCustomNotifications();
    CustomNotificationLock table;
    // A table of another size ends the helper before the loop could write past it. ASSERT_EQ
    // leaves only this function; the calling test runs on with its failure noted.
    ASSERT_EQ(table.Count(), static_cast<int>(rules.size()));
    for (size_t i = 0; i < rules.size(); ++i)
        table.Slots()[i] = rules[i];
}

std::vector<HWND> WindowsCaptioned(const char *caption)
{
    CaptionSearch search = {caption, {}};
    EnumThreadWindows(GetCurrentThreadId(), CollectCaptioned, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string CellText(HWND list, int row, int column)
{
    char text[256] = "";
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
    return text;
}

int RowCount(HWND list) { return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); }

int SelectedRow(HWND list)
{
    return static_cast<int>(
        SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_SELECTED, 0)));
}

int RowImage(HWND list, int row)
{
    LVITEMA item = {};
    item.mask = LVIF_IMAGE;
    // Here the row goes into the item itself, while the text and state messages take it in wParam.
    item.iItem = row;
    SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    return item.iImage;
}

void SelectRow(HWND list, int row)
{
    LVITEMA item = {};
    item.stateMask = LVIS_SELECTED;
    item.state = LVIS_SELECTED;
    SendMessageA(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

std::string ControlText(HWND dialog, int id)
{
    char text[512] = "";
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

testing::AssertionResult PlacedAt(HWND dialog, int id, DialogUnits units)
{
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr)
        return testing::AssertionFailure() << "no control " << id;
    // The dialog manager converts the position and the size each on its own.
    RECT place = {units.x, units.y, units.width, units.height};
    MapDialogRect(dialog, &place);
    // The right edge is the sum of two rounded values. With a horizontal base unit of 6, 5 units
    // are 7.5 pixels, rounded to 8: x 5 and width 5 end at 16, whereas converting the edge at 10
    // units would give 15.
    RECT expected = {place.left, place.top, place.left + place.right, place.top + place.bottom};
    RECT actual;
    GetWindowRect(control, &actual);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&actual), 2);
    if (EqualRect(&expected, &actual))
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "control " << id << " at " << actual.left << "," << actual.top << " "
           << actual.right - actual.left << "x" << actual.bottom - actual.top << ", expected "
           << expected.left << "," << expected.top << " " << expected.right - expected.left << "x"
           << expected.bottom - expected.top;
}

std::vector<int> TabOrder(HWND dialog)
{
    std::vector<int> ids;
    HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    for (HWND c = first; c != nullptr;) {
        ids.push_back(GetDlgCtrlID(c));
        c = GetNextDlgTabItem(dialog, c, FALSE);
        // The search wraps from the last control to the first, so meeting the first again ends the
        // walk.
        if (c == first)
            break;
    }
    return ids;
}

void NotifyTest::SetUp()
{
    DeleteRegTree(HKEY_CURRENT_USER, SettingsKeyPath);
    AppSettings = DefaultSettings();
    AppSettings.Audio = 1;
    AppSettings.PlayMediaFile = 0;
    AppSettings.DisplayEnvelope = 1;
    AppSettings.OnlyNotifyCustom = 0;
    AppSettings.ShowUnread = 1;
    AppSettings.LastInbox[0] = '\0';
    // The library path has to stand in the settings before BindMapi, and the owner has to exist
    // before the logon that takes it.
    lstrcpynA(AppSettings.MapiDLL, FakeMapiPath().c_str(), MAPIDLL_SIZE);
    InstanceHandle = GetModuleHandleA(nullptr);
    CheckListener = &NotificationListener; // as the main window puts it in at start
    owner = CreateOwner();
    ASSERT_EQ(BindMapi(), BIND_OK);
    ASSERT_TRUE(LogOnMapi(owner));
    fake.Reset();
    FreeCustomNotifications();
    ReleaseInboxList();
    FirstScan = 1;
    NumNew = UnreadCount = 0;
    Acknowledged = Blinking = 0;
    NextMessageWindowPos = {0, 0};
    Posted.clear();
}

void NotifyTest::TearDown()
{
    // The owner takes its envelope and message windows with it.
    DestroyWindow(owner);
    EXPECT_EQ(EnvelopeWindow, nullptr);
    EXPECT_EQ(ActiveMessageWindow, nullptr);
    // A failed expectation above does not stop the function, so the handles are cleared here to
    // keep a stale one out of the next test.
    EnvelopeWindow = ActiveMessageWindow = nullptr;
    PumpPending();
    FreeCustomNotifications();
    ReleaseInboxList();
    LogOffMapi(nullptr);
    UnbindMapi();
    DeleteRegTree(HKEY_CURRENT_USER, SettingsKeyPath);
}

void NotifyTest::Check(bool notifyAgain) { CheckForNewMail(owner, notifyAgain); }

LONG NotifyTest::StateOf(const char *id)
{
    InboxEntry *e = FindInboxEntry(InboxList, id);
    // -1 tells an id that is not in the list from an entry with a state.
    return e != nullptr ? e->State : -1;
}

HWND NotifyTest::Envelope() const { return EnvelopeWindow; }
HWND NotifyTest::List() const { return GetDlgItem(EnvelopeWindow, IDC_ENVELOPE_LIST); }

std::vector<PostedMessage> NotifyTest::TakePosted()
{
    PumpPending();
    std::vector<PostedMessage> taken;
    // The swap leaves the shared list empty, so a second call returns only what arrived in
    // between.
    taken.swap(Posted);
    return taken;
}
