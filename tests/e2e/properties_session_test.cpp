// The property sheet and the About box of the real Quillbell.exe as a user meets them: a rule
// made on the Custom Notification page that opens a message window for the mail it matches,
// and the help that the sheet's pages and the About box's button open.
#include "session.h"

#include <commctrl.h>
#include <prsht.h>

#include "build_paths.h"
#include "driver.h"
#include "file_helpers.h"
#include "msgbox_recorder.h"
#include "registry_helpers.h"
#include "res/resource.h"

namespace {

const char SHEET_CAPTION[] = "Quillbell Properties";

class PropertiesSession : public Session {
protected:
    HWND WaitForVisible(const char *caption, DWORD processId = 0)
    {
        HWND found = nullptr;
        PumpUntil(
            [&] {
                found = TopLevelWithCaption(processId ? processId : quillbell.info.dwProcessId,
                                            caption);
                return found && IsWindowVisible(found);
            },
            20000);
        return found;
    }
    void CloseHelpViewer()
    {
        HWND viewer = TopLevelWithCaption(quillbell.info.dwProcessId, "Quillbell Help");
        if (viewer) {
            PostMessageA(viewer, WM_CLOSE, 0, 0);
            PumpUntil([&] { return !IsWindow(viewer); }, 10000);
        }
    }
    bool HelpViewerOpens()
    {
        return PumpUntil(
            [&] {
                return TopLevelWithCaption(quillbell.info.dwProcessId, "Quillbell Help") != nullptr;
            },
            20000);
    }
};

TEST_F(PropertiesSession, ARuleMadeOnTheCustomNotificationPageOpensAMessageWindow)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(NumNewBecomes(0));
    Command(IDM_PROPERTIES);
    HWND sheet = WaitForVisible(SHEET_CAPTION);
    ASSERT_NE(nullptr, sheet);
    PostMessageA(sheet, PSM_SETCURSEL, 1, 0);
    HWND page = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            page = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
            return page && GetDlgItem(page, IDC_CUSTOM_LIST);
        },
        10000));
    HWND list = GetDlgItem(page, IDC_CUSTOM_LIST);
    EXPECT_TRUE(ReadListView(list, 3).empty()) << "no rules yet";

    // Add, then fill in the new rule as a user would: author contains "grace", a message.
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_CUSTOM_ADD, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(page, IDC_CUSTOM_ADD)));
    ASSERT_EQ(1u, ReadListView(list, 3).size());
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, IDC_CUSTOM_AUTHOR))) << "the new rule is selected";
    SendDlgItemMessageA(page, IDC_CUSTOM_AUTHORCOND, CB_SETCURSEL, 3, 0);
    SendDlgItemMessageA(page, IDC_CUSTOM_AUTHOR, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("grace"));
    SendDlgItemMessageA(page, IDC_CUSTOM_MESSAGEFLAG, BM_SETCHECK, BST_CHECKED, 0);
    SendDlgItemMessageA(page, IDC_CUSTOM_MESSAGE, WM_SETTEXT, 0,
                        reinterpret_cast<LPARAM>("Grace wrote again."));
    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(sheet); }, 20000));

    std::string rule = std::string(SESSION_SETTINGS) + "\\Custom Notifications\\1";
    DWORD type = 0;
    std::string data;
    ASSERT_TRUE(ReadRawValue(HKEY_CURRENT_USER, rule.c_str(), "Author", &type, &data))
        << "stored on OK";
    EXPECT_EQ("grace", std::string(data.c_str()));

    Deliver("838540000.M1P1.host", "new\\838540000.M1P1.host", "Grace Hopper <grace@example.org>",
            "Relay 70");
    Command(IDM_CHECKNOW);
    HWND message = WaitForVisible("Quillbell Notification");
    ASSERT_NE(nullptr, message) << "the rule opens a message window";
    EXPECT_EQ("Grace Hopper", ControlText(message, IDC_MESSAGE_AUTHOR));
    EXPECT_EQ("Grace wrote again.", ControlText(message, IDC_MESSAGE_TEXT));
    EXPECT_EQ(0u, Exit());
}

TEST_F(PropertiesSession, TheHelpButtonsOfTheSheetOpenTheHelp)
{
    ASSERT_TRUE(Start());
    Command(IDM_PROPERTIES);
    HWND sheet = WaitForVisible(SHEET_CAPTION);
    ASSERT_NE(nullptr, sheet);
    for (int pageIndex : {0, 1}) {
        SCOPED_TRACE(pageIndex);
        PostMessageA(sheet, PSM_SETCURSEL, pageIndex, 0);
        PumpUntil([] { return false; }, 500);
        PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_HELP, 0);
        EXPECT_TRUE(HelpViewerOpens());
        CloseHelpViewer();
    }
    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(sheet); }, 20000));
    EXPECT_EQ(0u, Exit());
}

// A process of its own: Wine's help viewer, closed and opened again several times in one
// process, does not always come back.
TEST_F(PropertiesSession, TheAboutBoxOpensTheHelpAboutTheMaker)
{
    ASSERT_TRUE(Start());
    Command(IDM_ABOUT);
    HWND about = WaitForVisible("About Quillbell");
    ASSERT_NE(nullptr, about);
    PostMessageA(about, WM_COMMAND, IDC_ABOUT_MAKER, 0);
    EXPECT_TRUE(HelpViewerOpens()) << "the topic about the maker";
    EXPECT_TRUE(IsWindow(about)) << "the box stays open";
    // Closed first, as a user would: Wine's viewer can keep Quillbell's thread busy for a while.
    CloseHelpViewer();
    PostMessageA(about, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(about); }, 30000));
    for (const FoundWindow &w : DialogsOf(quillbell.info.dwProcessId))
        EXPECT_NE("Unable to activate help", w.text);
    EXPECT_EQ(0u, Exit());
}

bool StillRunning(const ChildProcess &process)
{
    return WaitForSingleObject(process.info.hProcess, 0) == WAIT_TIMEOUT;
}

TEST_F(PropertiesSession, ExitWaitsUntilTheComposeWindowOrTheSheetHasClosed)
{
    // From the icon's menu while the compose window is open: the mail library stays bound
    // under it until it closes, then Quillbell ends.
    ASSERT_TRUE(Start());
    Command(IDM_SENDMAIL);
    HWND compose = WaitForVisible("New Message");
    ASSERT_NE(nullptr, compose);
    Command(IDM_EXIT);
    PumpUntil([] { return false; }, 2000);
    ASSERT_TRUE(StillRunning(quillbell)) << "exit code " << quillbell.Wait(0);
    EXPECT_TRUE(IsWindowVisible(compose));
    PostMessageA(compose, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(0u, quillbell.Wait(20000)) << "ends once the window has closed";
    window = nullptr;

    // While the sheet tells of a bad mail program on OK.
    ChildProcess again;
    ASSERT_TRUE(again.Start(BuildFile("src/Quillbell.exe")));
    ASSERT_TRUE(PumpUntil([] { return FindWindowA("Quillbell", nullptr) != nullptr; }, 20000));
    PostMessageA(FindWindowA("Quillbell", nullptr), WM_COMMAND, IDM_PROPERTIES, 0);
    HWND sheet = WaitForVisible(SHEET_CAPTION, again.info.dwProcessId);
    ASSERT_NE(nullptr, sheet);
    HWND page = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    SendDlgItemMessageA(page, IDC_DEFAULT_MAILPATH, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
    HWND box = WaitForVisible("Quillbell Input Error", again.info.dwProcessId);
    ASSERT_NE(nullptr, box);
    PostMessageA(FindWindowA("Quillbell", nullptr), WM_COMMAND, IDM_EXIT, 0);
    PumpUntil([] { return false; }, 2000);
    ASSERT_TRUE(StillRunning(again));
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(box); }, 10000));
    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    EXPECT_EQ(0u, again.Wait(20000)) << "ends once the sheet has closed";
}

} // namespace
