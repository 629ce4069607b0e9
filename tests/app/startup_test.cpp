// The main window's start-up and shutdown, against a fake mail library: what the user sees
// when a step fails, and the order of what runs.
#include "app_fixture.h"

#include "../mail/fake_library.h"
#include "app/startup.h"
#include "mail/mapi_binding.h"
#include "build_paths.h"
#include "dialog_script.h"
#include "msgbox_recorder.h"

namespace {

// Runs the whole start-up, which takes place while the main window is created, against a fresh
// settings key and reset globals. A test prepares the stored settings and the fake library first,
// since Start reads both at once.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeleteRegTree(HKEY_CURRENT_USER, SettingsKeyPath);
        AppSettings = DefaultSettings();
        ReleaseInboxList();
        FirstScan = 1;
        NumNew = UnreadCount = 0;
        Acknowledged = Blinking = BlinkPhase = 0;
        TipText[0] = '\0';
        HINSTANCE instance = GetModuleHandleA(nullptr);
        LoadIcons(instance);
        RegisterMainWindowClass(instance); // once per process; later calls fail harmlessly
        Store("MapiDLL", FakeMapiPath());
        Store("Profile", "Work");
        // Stored settings such as this one keep start-up from treating the run as the first. The
        // tests that want the first run delete the key and store MapiDLL alone.
        StoreNumber("Audio", 1);
        StoreNumber("DisplayEnvelope", 0);
    }

    void TearDown() override
    {
        if (IsWindow(MainWindow))
            DestroyWindow(MainWindow);
        // Delivers what the shutdown posted, so that nothing is left over for the loop of the next
        // test.
        PumpPending();
        UnbindMapi();
    }

    static void Store(const char *name, const std::string &text)
    {
        // The size of a REG_SZ value includes the terminator, hence the + 1.
        WriteRawValue(HKEY_CURRENT_USER, SettingsKeyPath, name, REG_SZ, text.c_str(),
                      static_cast<DWORD>(text.size() + 1));
    }
    static void StoreNumber(const char *name, DWORD number)
    {
        WriteRawValue(HKEY_CURRENT_USER, SettingsKeyPath, name, REG_DWORD, &number, sizeof number);
    }
    static LONG StoredNumber(const char *name)
    {
        // The fallback is a number no test expects, so a missing value cannot pass for a stored 0
        // or 1.
        return ReadDwordValue(HKEY_CURRENT_USER, SettingsKeyPath, name, -12345);
    }

    // Creates the main window (start-up runs inside) and lets the loop deliver what it posted.
    HWND Start()
    {
        // True even when a start-up step fails: the failure shows as a box and a posted close, not
        // in this result.
        EXPECT_TRUE(CreateMainWindow(GetModuleHandleA(nullptr)));
        PumpPending();
        return MainWindow;
    }

    // A failed start posts WM_CLOSE; the loop then destroys the window and quits with 0.
    void ExpectClosedAfterFailure()
    {
        EXPECT_FALSE(IsWindow(MainWindow));
        EXPECT_EQ(nullptr, MapiLibrary) << "the shutdown unbinds";
        EXPECT_EQ(nullptr, FindWindowA("Quillbell", nullptr));
    }

    // As members these exist before SetUp and until after TearDown, so the calls made while the
    // window is destroyed still land in them.
    FakeMapi fake;
    OutwardRecorder recorder;
    MessageBoxRecorder boxes;
};

TEST_F(StartupTest, LibraryThatCannotBeLoadedEndsTheNotifier)
{
    Store("MapiDLL", "Z:\\no\\such\\mapi.dll");
    Start();
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("Error initializing MAPI. Can't do much without it.", boxes.boxes[0].text);
    EXPECT_EQ("Quillbell", boxes.boxes[0].caption);
    EXPECT_EQ(static_cast<UINT>(MB_ICONHAND), boxes.boxes[0].icon);
    EXPECT_NE(nullptr, boxes.boxes[0].owner);
    // The library comes before the icon in the start-up, so this failure has no icon to take back.
    EXPECT_EQ(0, recorder.iconPresent);
    ExpectClosedAfterFailure();
}

TEST_F(StartupTest, FailedLogonShowsTheMapiErrorThenEnds)
{
    // A failed logon gives two boxes, the MAPI error and then the general one. A logon the user
    // cancelled gives the general one alone.
    struct {
        ULONG code;
        std::vector<std::string> texts;
    } cases[] = {
        {MAPI_E_LOGON_FAILURE,
         {"Login failure", "Error logging on to MAPI. Can't do much without it."}},
        {MAPI_USER_ABORT, {"Error logging on to MAPI. Can't do much without it."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        fake.Reset();
        fake.SetResult("MAPILogon", 0, c.code);
        boxes.boxes.clear();
        Start();
        ASSERT_EQ(c.texts.size(), boxes.boxes.size());
        for (size_t i = 0; i < c.texts.size(); ++i)
            EXPECT_EQ(c.texts[i], boxes.boxes[i].text);
        if (c.code == MAPI_E_LOGON_FAILURE) {
            EXPECT_EQ("Quillbell MAPI Error", boxes.boxes[0].caption);
            EXPECT_EQ(nullptr, boxes.boxes[0].owner);
        }
        EXPECT_EQ(0, fake.CallCount("MAPIFindNext")) << "no check without a session";
        // There is no session after a failed logon, so the shutdown has nothing to log off.
        EXPECT_EQ(0, fake.CallCount("MAPILogoff"));
        ExpectClosedAfterFailure();
    }
}

TEST_F(StartupTest, IconThatCannotBeAddedEndsTheNotifierAfterLoggingOff)
{
    // The icon is added between the logon and the first check: one logoff shows that the session
    // was open, and no MAPIFindNext shows that the check had not begun.
    recorder.refuseAdd = true;
    Start();
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("Unable to add taskbar notify icon. Not much point in sticking around.",
              boxes.boxes[0].text);
    EXPECT_EQ(0, fake.CallCount("MAPIFindNext")) << "the first check comes after the icon";
    EXPECT_EQ(1, fake.CallCount("MAPILogoff"));
    ExpectClosedAfterFailure();
}

TEST_F(StartupTest, NewMailIsCountedBlinkedAndMadeOldByRunMail)
{
    fake.Add("m1", "Grace", "Relay 70", "1996/03/28 10:00");
    fake.Add("m2", "Alan", "Lunch", "1996/03/28 10:05");
    fake.Add("m3", "Ada", "Notes", "1996/03/28 10:10");
    Store("MailPath", "mail.exe");
    // With mail system 1 the program is started through WinExec, which is the call counted below.
    StoreNumber("MailSystem", 1);
    HWND window = Start();
    ASSERT_TRUE(IsWindow(window));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(IsWindowVisible(window));

    ASSERT_FALSE(recorder.tray.empty());
    EXPECT_EQ(static_cast<DWORD>(NIM_ADD), recorder.tray[0].message);
    // Plain although three messages wait, because the icon is added before the first check has
    // counted them.
    EXPECT_EQ(PlainIcon, recorder.tray[0].icon);
    EXPECT_EQ("", recorder.tray[0].tip) << "the tip comes with the first tick";
    EXPECT_EQ(3, StoredNumber("NumNew"));
    EXPECT_EQ(1, Blinking);
    EXPECT_EQ(1, recorder.Count("MessageBeep")) << "one default beep for the whole check";

    SendMessageA(window, WM_TIMER, IDT_TICK, 0);
    EXPECT_EQ(AlertIcon, recorder.tray.back().icon);
    EXPECT_EQ("3 new, 3 unread", recorder.tray.back().tip);
    SendMessageA(window, WM_TIMER, IDT_TICK, 0);
    EXPECT_EQ(AlertRevIcon, recorder.tray.back().icon);

    // Arrives as the shell reports it, with the icon's id in wParam and the mouse message in
    // lParam.
    SendMessageA(window, WM_TRAYICON, 1, WM_LBUTTONDBLCLK);
    EXPECT_EQ(1, recorder.Count("WinExec"));
    SendMessageA(window, WM_COMMAND, IDM_CHECKNOW, 0);
    // Running the mail program moved LastInbox to the present. The three messages from 1996 are
    // older than that, so the next check counts 0 new but still 3 unread.
    EXPECT_EQ(0, StoredNumber("NumNew"));
    EXPECT_EQ(UnreadIcon, recorder.tray.back().icon);
    EXPECT_EQ("No new mail, 3 unread", recorder.tray.back().tip);
    EXPECT_EQ(0, Blinking);

    // Destroys the window without going through WM_CLOSE or Exit; the logoff, the unbinding, the
    // icon's removal and the quit must all follow from the destruction itself.
    DestroyWindow(window);
    EXPECT_EQ(1, fake.CallCount("MAPILogoff"));
    EXPECT_EQ(static_cast<LHANDLE>(0), MapiSession);
    EXPECT_EQ(nullptr, MapiLibrary);
    EXPECT_EQ(static_cast<DWORD>(NIM_DELETE), recorder.tray.back().message);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(0u, msg.wParam);
}

TEST_F(StartupTest, TheTrayIconsAreTheImagesDrawnForTheSmallSize)
{
    // The shell shows what it is handed: the small image, not the large one for it to shrink.
    for (HICON icon : {PlainIcon, AlertIcon, AlertRevIcon, UnreadIcon}) {
        ASSERT_NE(nullptr, icon);
        ICONINFO info = {};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bm = {};
        // An icon does not tell its size directly, so the size is read from its colour bitmap.
        GetObjectA(info.hbmColor, sizeof bm, &bm);
        EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), bm.bmWidth);
        EXPECT_EQ(GetSystemMetrics(SM_CYSMICON), bm.bmHeight);
        // GetIconInfo makes new bitmaps for the caller, who has to delete both.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
}

TEST_F(StartupTest, FirstRunShowsTheSetupMessageAndTheSheetThenLogsOn)
{
    DeleteRegTree(HKEY_CURRENT_USER, SettingsKeyPath);
    Store("MapiDLL", FakeMapiPath());
    fake.Add("m1");
    // This and the other starting values cannot come from a correct run, so a callback that is
    // never called makes the test fail.
    size_t trayCallsAtSetup = 99;
    boxes.OnBox([&](const RecordedBox &) {
        // The box is already in the list when the callback runs. Only the first one is measured;
        // the input error box that follows must not overwrite the number.
        if (boxes.boxes.size() == 1)
            trayCallsAtSetup = recorder.tray.size();
    });
    DialogScript script(boxes);
    int pageInFront = -1;
    size_t trayCallsAtSheet = 99;
    int logonsDuringSheet = -1;
    // The sheet accepts only a program that can be found, so a file known to exist is used.
    std::string program = BuildFile("tests/app/app_test.exe");
    script.On("Quillbell Properties", [&](HWND sheet) {
        pageInFront = CurrentPageIndex(sheet);
        trayCallsAtSheet = recorder.tray.size();
        logonsDuringSheet = fake.CallCount("MAPILogon");
        HWND page = CurrentPage(sheet);
        EXPECT_EQ("", TextOf(page, IDC_DEFAULT_MAILPATH)) << "no mail program known yet";
        // The refusal adds the second box and leaves the sheet open, so the same page can be
        // filled in and confirmed.
        PressOk(sheet); // refused: no mail program
        SetText(page, IDC_DEFAULT_MAILPATH, program);
        PressOk(sheet);
    });
    HWND window = Start();
    EXPECT_EQ(1, script.runs);
    ASSERT_EQ(2u, boxes.boxes.size());
    EXPECT_EQ("Quillbell will now display the properties dialog. Verify that the mail program "
              "path is correct, and click OK.",
              boxes.boxes[0].text);
    EXPECT_EQ("Quillbell Setup", boxes.boxes[0].caption);
    EXPECT_EQ(static_cast<UINT>(MB_ICONASTERISK), boxes.boxes[0].icon);
    EXPECT_EQ(0u, trayCallsAtSetup);
    EXPECT_EQ(0, pageInFront) << "the sheet opens on Default Settings";
    EXPECT_EQ(0u, trayCallsAtSheet) << "before the icon";
    EXPECT_EQ(0, logonsDuringSheet) << "no logon before the sheet";
    EXPECT_EQ("Can't find specified mail program.", boxes.boxes[1].text);
    EXPECT_EQ("Quillbell Input Error", boxes.boxes[1].caption);
    EXPECT_EQ(static_cast<UINT>(MB_ICONHAND), boxes.boxes[1].icon);

    EXPECT_EQ(1, StoredNumber("Audio")) << "the settings were stored";
    EXPECT_EQ(program, AppSettings.MailPath);
    EXPECT_EQ(1, fake.CallCount("MAPILogon")) << "the first run logs on once the sheet has closed";
    EXPECT_EQ(1, StoredNumber("NumNew")) << "so its first check finds the mail";
    EXPECT_TRUE(IsWindow(window));
}

// A server that cannot be reached yet at start (started before the network) does not end the
// notifier: no box, the tip says the mail is not reachable, and the checks log on again.
TEST_F(StartupTest, LogonWithoutTheNetworkStaysAndLogsOnAtTheNextCheck)
{
    fake.Add("m1", "Grace", "Relay 70", "1996/03/28 10:00");
    fake.Add("m2", "Alan", "Lunch", "1996/03/28 10:05");
    // The number is that of the call: the first is start-up's own logon, the second the retry by
    // the first check. The third, made by Check Now, succeeds and brings the count to 3.
    fake.SetResult("MAPILogon", 1, MAPI_E_NETWORK_FAILURE);
    fake.SetResult("MAPILogon", 2, MAPI_E_NETWORK_FAILURE); // the first check tries again
    HWND window = Start();
    ASSERT_TRUE(IsWindow(window));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(static_cast<LHANDLE>(0), MapiSession);
    EXPECT_EQ(0, fake.CallCount("MAPIFindNext"));
    SendMessageA(window, WM_TIMER, IDT_TICK, 0);
    ASSERT_FALSE(recorder.tray.empty());
    EXPECT_EQ("No new mail, No unread - mail not reachable", recorder.tray.back().tip);

    SendMessageA(window, WM_COMMAND, IDM_CHECKNOW, 0);
    EXPECT_EQ(3, fake.CallCount("MAPILogon"));
    EXPECT_NE(static_cast<LHANDLE>(0), MapiSession);
    EXPECT_TRUE(boxes.boxes.empty());
    SendMessageA(window, WM_TIMER, IDT_TICK, 0);
    EXPECT_EQ("2 new, 2 unread", recorder.tray.back().tip);
    EXPECT_EQ(1, Blinking);
    DestroyWindow(window);
}

// Takes the same arguments as calloc, whose place it takes in InboxAllocate.
void *NoMemory(size_t, size_t) { return nullptr; }

// WM_CLOSE (or Exit) while start-up has a box or dialog open, or while a check shows its
// out-of-memory box, waits until it has closed: the library stays bound under the running code.
TEST_F(StartupTest, CloseWhileStartUpOrACheckShowsABoxWaitsForIt)
{
    // The first run's setup box, inside start-up.
    DeleteRegTree(HKEY_CURRENT_USER, SettingsKeyPath);
    Store("MapiDLL", FakeMapiPath());
    bool aliveInBox = false, boundInBox = false;
    boxes.OnBox([&](const RecordedBox &box) {
        if (box.caption != "Quillbell Setup")
            return;
        PostMessageA(MainWindow, WM_CLOSE, 0, 0);
        // Delivers the close while start-up is still waiting inside the box, the moment at which
        // it must not take effect.
        PumpPending();
        aliveInBox = IsWindow(MainWindow) != FALSE;
        boundInBox = MapiLibrary != nullptr;
    });
    DialogScript script(boxes);
    script.On("Quillbell Properties", [&](HWND sheet) { PressCancel(sheet); });
    // Called directly and not through Start, so that the pumping that lets the waiting close
    // through is a step of its own.
    EXPECT_TRUE(CreateMainWindow(GetModuleHandleA(nullptr)));
    EXPECT_TRUE(aliveInBox);
    EXPECT_TRUE(boundInBox);
    PumpPending();
    ExpectClosedAfterFailure(); // the close waited, then took place

    // A check's out-of-memory box.
    Store("MapiDLL", FakeMapiPath());
    StoreNumber("Audio", 1);
    HWND window = Start();
    ASSERT_TRUE(IsWindow(window));
    fake.Add("m1");
    aliveInBox = boundInBox = false;
    int outOfMemoryBoxes = 0;
    boxes.OnBox([&](const RecordedBox &box) {
        // True for any text that does not begin with these words, as rfind from position 0 can
        // match only there.
        if (box.text.rfind("Out of memory", 0) != 0)
            return;
        ++outOfMemoryBoxes;
        // Sent and not posted, so the exit reaches the window procedure while the check is still
        // on the stack below it.
        SendMessageA(window, WM_COMMAND, IDM_EXIT, 0);
        PumpPending();
        aliveInBox = IsWindow(window) != FALSE;
        boundInBox = MapiLibrary != nullptr;
    });
    // Set only after start-up has finished and the message was added, so the allocation that fails
    // is the one of this check.
    InboxAllocate = NoMemory;
    SendMessageA(window, WM_COMMAND, IDM_CHECKNOW, 0);
    InboxAllocate = std::calloc;
    EXPECT_EQ(1, outOfMemoryBoxes);
    EXPECT_TRUE(aliveInBox);
    EXPECT_TRUE(boundInBox);
    PumpPending();
    ExpectClosedAfterFailure();
}

} // namespace
