// The Default Settings page inside the real sheet: what it shows, the checks on OK in their
// order with the boxes a user sees, what OK stores, and the rebinding on a new mail system.
#include "props_fixture.h"

#include <htmlhelp.h>

#include "help_files.h"
#include "mail/inbox.h"
#include "mail/inbox_testing.h"
#include "mail/tip_text.h"
#include "platform/tray_icon.h"

namespace {

class DefaultPageTest : public PropsTest {
protected:
    void SetUp() override
    {
        PropsTest::SetUp();
        // Must follow the base SetUp, so that the path set here is the one the test starts with.
        // lstrcpynA copies at most MAILPATH_SIZE - 1 characters and ends the text with a NUL.
        lstrcpynA(AppSettings.MailPath, ThisProgram().c_str(), MAILPATH_SIZE);
    }
};

// Opens the sheet three times: once with altered settings, then with LastPropPage at 1 and at 5.
// The recorder keeps its calls across all three runs, so the help calls are checked together at
// the end, in the order they were made.
TEST_F(DefaultPageTest, OpensOnTheStoredPageWithTheLiveSettings)
{
    HelpFilesBeside help({"Quillbell.chm"});
    lstrcpynA(AppSettings.Profile, "Work", PROFILE_SIZE);
    lstrcpynA(AppSettings.MediaFile, "C:\\ding.wav", MEDIAFILE_SIZE);
    // OK would refuse -7, as it accepts 1 to 10000 only. The page still has to show it, since the
    // range is checked on OK and not when the fields are filled.
    AppSettings.CheckMinutes = -7;
    // The value is the index in the list of mail systems, so 1 must come up as a selected
    // "CC-Mail" below.
    AppSettings.MailSystem = 1;
    AppSettings.ShowUnread = 0;
    AppSettings.HideWhenNoMail = 1;
    AppSettings.OnlyNotifyCustom = 1;
    AppSettings.DisplayEnvelope = 0;
    AppSettings.Audio = 1;
    AppSettings.PlayMediaFile = 1;
    RunSheet([&](HWND sheet) {
        EXPECT_EQ("Quillbell Properties", CaptionOf(sheet));
        EXPECT_EQ(0, CurrentPageIndex(sheet));
        HWND page = CurrentPage(sheet);
        EXPECT_NE(nullptr, GetDlgItem(page, IDC_DEFAULT_MAILSYSTEM)) << "dialog 107";
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(sheet, 0x3021))) << "no Apply button";
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(sheet, IDHELP)));
        EXPECT_EQ(ThisProgram(), TextOf(page, IDC_DEFAULT_MAILPATH));
        EXPECT_EQ("Work", TextOf(page, IDC_DEFAULT_PROFILE));
        EXPECT_EQ("C:\\ding.wav", TextOf(page, IDC_DEFAULT_MEDIAFILE));
        EXPECT_EQ("-7", TextOf(page, IDC_DEFAULT_CHECKMINUTES));
        EXPECT_FALSE(IsChecked(page, IDC_DEFAULT_SHOWUNREAD));
        EXPECT_TRUE(IsChecked(page, IDC_DEFAULT_HIDEWHENNOMAIL));
        EXPECT_TRUE(IsChecked(page, IDC_DEFAULT_ONLYNOTIFYCUSTOM));
        EXPECT_FALSE(IsChecked(page, IDC_DEFAULT_DISPLAYENVELOPE));
        EXPECT_TRUE(IsChecked(page, IDC_DEFAULT_AUDIO));
        EXPECT_TRUE(IsChecked(page, IDC_DEFAULT_PLAYMEDIAFILE));
        HWND list = GetDlgItem(page, IDC_DEFAULT_MAILSYSTEM);
        ASSERT_EQ(2, SendMessageA(list, CB_GETCOUNT, 0, 0));
        // CB_GETLBTEXT takes no buffer size and writes the whole entry. The longer entry here has
        // 25 characters and needs 26 bytes with its NUL, well within 64.
        char entry[64] = "";
        SendMessageA(list, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(entry));
        EXPECT_STREQ("MS Exchange or other MAPI", entry);
        SendMessageA(list, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(entry));
        EXPECT_STREQ("CC-Mail", entry);
        EXPECT_EQ(1, SendMessageA(list, CB_GETCURSEL, 0, 0));
        EXPECT_EQ(259, SendDlgItemMessageA(page, IDC_DEFAULT_MAILPATH, EM_GETLIMITTEXT, 0, 0));
        EXPECT_EQ(128, SendDlgItemMessageA(page, IDC_DEFAULT_PROFILE, EM_GETLIMITTEXT, 0, 0));
        EXPECT_EQ(259, SendDlgItemMessageA(page, IDC_DEFAULT_MEDIAFILE, EM_GETLIMITTEXT, 0, 0));
        // This is help call 0, made on the first page. Call 1 comes from the second page in the
        // loop below, and the run with 5 makes none.
        SendMessageA(sheet, PSM_PRESSBUTTON, PSBTN_HELP, 0);
        PressCancel(sheet);
    });
    EXPECT_EQ("<none>", StoredText("MailPath")) << "Cancel stores nothing";
    EXPECT_EQ(0, fake.CallCount("MAPILogoff"));

    // Page 1 opens on "Custom Notification"; a page the sheet does not have, on the first.
    for (LONG stored : {1, 5}) {
        // Set before each run because closing the sheet overwrites it with the page last shown.
        AppSettings.LastPropPage = stored;
        RunSheet([&](HWND sheet) {
            EXPECT_EQ(stored == 1 ? 1 : 0, CurrentPageIndex(sheet)) << stored;
            if (stored == 1)
                SendMessageA(sheet, PSM_PRESSBUTTON, PSBTN_HELP, 0);
            PressCancel(sheet);
        });
    }
    // The last run began with 5 and showed page 0. Reading 0 here proves that the page index is
    // updated even when the sheet is cancelled.
    EXPECT_EQ(0, AppSettings.LastPropPage) << "the page shown last";
    // Help opens each page's topic.
    ASSERT_EQ(2, recorder.Count("HtmlHelpA"));
    EXPECT_EQ(HelpFilesBeside::PathOf("Quillbell.chm"), recorder.calls[0].verb);
    EXPECT_EQ(static_cast<UINT>(HH_HELP_CONTEXT), recorder.calls[0].number);
    EXPECT_EQ(11u, recorder.calls[0].data);
    EXPECT_EQ(12u, recorder.calls[1].data);
}

// Runs every case in one sheet. That works only because each case is refused: a single accepted OK
// would close the sheet and leave the later cases without a page. The refusals are counted and
// compared after the sheet is gone.
TEST_F(DefaultPageTest, ChecksOnOkInOrderAndARefusedOkChangesNothing)
{
    // Taken before the sheet opens, as the reference for the comparison at the end.
    Settings before = AppSettings;
    struct Case {
        const char *program; // null: the valid program
        const char *minutes;
        bool media;
        const char *mediaFile;
        const char *message;
        // The control that must hold the focus after the refusal.
        int focus;
    };
    // With "Media File:" ticked and no file, an accepted interval is shown by the next message.
    const char *intervalError = "Please enter a number between 1 and 10,000.";
    const char *mediaMissing = "You must specify a media file.";
    // The checks run in the order program, interval, media file, and the first failure ends them.
    // The row with the missing mail.exe has all three faults (bad path, interval 0, no media file)
    // yet expects only the program message. In the rows with "0" or "abc" the media file is
    // missing too, but the interval is reported first. An empty mail path counts as a program that
    // is not found.
    const Case cases[] = {
        {nullptr, "1", true, "", mediaMissing, IDC_DEFAULT_MEDIAFILE},
        {nullptr, "10000", true, "", mediaMissing, IDC_DEFAULT_MEDIAFILE},
        {nullptr, "0", true, "", intervalError, IDC_DEFAULT_CHECKMINUTES},
        {nullptr, "-5", true, "", intervalError, IDC_DEFAULT_CHECKMINUTES},
        {nullptr, "10001", true, "", intervalError, IDC_DEFAULT_CHECKMINUTES},
        {nullptr, "abc", true, "", intervalError, IDC_DEFAULT_CHECKMINUTES},
        {nullptr, "", true, "", intervalError, IDC_DEFAULT_CHECKMINUTES},
        {"", "5", false, "", "Can't find specified mail program.", IDC_DEFAULT_MAILPATH},
        {"Z:\\no\\such\\mail.exe", "0", true, "", "Can't find specified mail program.",
         IDC_DEFAULT_MAILPATH},
        {nullptr, "5", true, "Z:\\no\\such.wav", "Can't find specified media file.",
         IDC_DEFAULT_MEDIAFILE},
    };
    // Filled while the sheet is open and compared after it has closed. By then the handles are
    // only values to compare and no longer name live windows.
    std::vector<HWND> focus, faulty;
    HWND sheetWindow = nullptr;
    RunSheet([&](HWND sheet) {
        sheetWindow = sheet;
        HWND page = CurrentPage(sheet);
        for (const Case &c : cases) {
            // Every field is set again for each case, because a refused OK leaves the previous
            // case's text and ticks on the page.
            SetText(page, IDC_DEFAULT_MAILPATH, c.program ? c.program : ThisProgram());
            SetText(page, IDC_DEFAULT_CHECKMINUTES, c.minutes);
            SetChecked(page, IDC_DEFAULT_PLAYMEDIAFILE, c.media);
            SetText(page, IDC_DEFAULT_MEDIAFILE, c.mediaFile);
            SetChecked(page, IDC_DEFAULT_SHOWUNREAD, false);
            PressOk(sheet);
            // Has to be read right after the OK, before the next case moves the focus. GetFocus
            // reports only windows of the calling thread.
            focus.push_back(GetFocus());
            faulty.push_back(GetDlgItem(page, c.focus));
        }
        EXPECT_TRUE(IsWindow(sheet));
        PressCancel(sheet);
    });
    // An ASSERT, because the loop below indexes the boxes by case number and would run past the
    // end if one were missing.
    ASSERT_EQ(std::size(cases), boxes.boxes.size()) << "one message per refused OK";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(c.message, boxes.boxes[i].text) << "minutes \"" << c.minutes << "\"";
        EXPECT_EQ("Quillbell Input Error", boxes.boxes[i].caption);
        EXPECT_EQ(static_cast<UINT>(MB_ICONHAND), boxes.boxes[i].icon);
        EXPECT_EQ(sheetWindow, boxes.boxes[i].owner) << "owned by the page, so by its sheet";
        EXPECT_EQ(faulty[i], focus[i]) << "the focus is on the field at fault: " << c.message;
    }
    // Compares only the bytes in front of LastPropPage. That field is written on Cancel as well,
    // so it is no sign of a stored setting. ShowUnread is compared by itself below.
    EXPECT_EQ(0, memcmp(&before, &AppSettings, offsetof(Settings, LastPropPage)))
        << "no refused OK changes a setting";
    EXPECT_EQ(before.ShowUnread, AppSettings.ShowUnread);
    EXPECT_EQ("<none>", StoredText("MailPath"));
    // An accepted OK refreshes the tray tip, so an empty list shows that none of the refused ones
    // got that far.
    EXPECT_TRUE(recorder.tray.empty());
}

// The mail system is left alone while nearly everything else changes. Each value is checked in
// AppSettings or in the store, and some in both, then the MAPI binding is compared with the one
// held before the sheet opened.
TEST_F(DefaultPageTest, OkStoresTheValuesAndKeepsTheSessionOfAnUnchangedMailSystem)
{
    HMODULE library = MapiLibrary;
    LHANDLE session = MapiSession;
    // Known counts give the refreshed tip a predictable text, "2 new, 3 unread".
    NumNew = 2;
    UnreadCount = 3;
    // 200 characters are more than the 128 the profile field allows, so the value has to be cut on
    // its way to the settings.
    std::string longProfile(200, 'p');
    RunSheet([&](HWND sheet) {
        HWND page = CurrentPage(sheet);
        SetText(page, IDC_DEFAULT_PROFILE, longProfile);
        // Leading blanks are accepted: the text is read as 42, and the number is what gets stored.
        SetText(page, IDC_DEFAULT_CHECKMINUTES, "  42");
        SetChecked(page, IDC_DEFAULT_SHOWUNREAD, true);
        SetChecked(page, IDC_DEFAULT_HIDEWHENNOMAIL, true);
        SetChecked(page, IDC_DEFAULT_ONLYNOTIFYCUSTOM, true);
        SetChecked(page, IDC_DEFAULT_DISPLAYENVELOPE, false);
        SetChecked(page, IDC_DEFAULT_AUDIO, false);
        SetChecked(page, IDC_DEFAULT_PLAYMEDIAFILE, false);
        SetText(page, IDC_DEFAULT_MEDIAFILE, "Z:\\missing.wav"); // unticked: not checked
        PressOk(sheet);
    });
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(std::string(128, 'p'), AppSettings.Profile) << "cut to the field";
    EXPECT_EQ(std::string(128, 'p'), StoredText("Profile"));
    EXPECT_EQ(42, AppSettings.CheckMinutes);
    EXPECT_EQ(42, StoredNumber("CheckMinutes"));
    EXPECT_EQ(1, StoredNumber("HideWhenNoMail"));
    EXPECT_EQ(1, StoredNumber("OnlyNotifyCustom"));
    EXPECT_EQ(0, StoredNumber("DisplayEnvelope"));
    EXPECT_EQ(0, StoredNumber("Audio"));
    EXPECT_EQ(0, StoredNumber("PlayMediaFile"));
    EXPECT_EQ("Z:\\missing.wav", StoredText("MediaFile"));
    EXPECT_EQ(ThisProgram(), StoredText("MailPath"));
    EXPECT_EQ(0, StoredNumber("MailSystem"));
    EXPECT_EQ(0, StoredNumber("LastPropPage"));

    EXPECT_EQ(0, fake.CallCount("MAPILogoff")) << "an unchanged mail system keeps its session";
    EXPECT_EQ(0, fake.CallCount("MAPILogon"));
    EXPECT_EQ(library, MapiLibrary);
    EXPECT_EQ(session, MapiSession);

    ASSERT_EQ(1u, recorder.tray.size()) << "the tip is refreshed";
    EXPECT_EQ(static_cast<DWORD>(NIM_MODIFY), recorder.tray[0].message);
    EXPECT_EQ(owner, recorder.tray[0].window);
    // Without NIF_ICON the shell keeps the icon already displayed and takes over only the tip and
    // the callback message.
    EXPECT_EQ(static_cast<UINT>(NIF_MESSAGE | NIF_TIP), recorder.tray[0].flags) << "no icon";
    EXPECT_EQ("2 new, 3 unread", recorder.tray[0].tip);
    // These are globals that outlive the test, so they are put back to zero for the next one.
    NumNew = UnreadCount = 0;
}

// The CC-Mail library is the copy of the fake beside this program, a module of its own.
struct SecondLibrary {
    // Loading a module that is already loaded only raises its reference count and returns the same
    // handle. That lets the test compare this handle with MapiLibrary and keep the module in
    // memory after the program lets go of it.
    SecondLibrary() { module = LoadLibraryA("MAPIVI32.DLL"); }
    ~SecondLibrary()
    {
        // Null when loading failed, or when a test has already given up the reference itself.
        if (module)
            FreeLibrary(module);
    }
    // Returns -1 if the export is not found, so that a missing function cannot be mistaken for one
    // that was called zero times.
    int Calls(const char *name)
    {
        // The detour through void (*)() is the neutral step between FARPROC and another signature;
        // GCC and Clang accept it without a function type warning.
        auto count = reinterpret_cast<FAKEMAPI_CALLCOUNT *>(
            reinterpret_cast<void (*)()>(GetProcAddress(module, "FakeMapi_CallCount")));
        return count ? count(name) : -1;
    }
    HMODULE module = nullptr;
};

// Goes from system 0 to 1 and back. Each change must log off from the old library, bind the new
// one and release the old. The fixture's fake counts the calls to the first library and ccMail
// those to the second.
TEST_F(DefaultPageTest, ChangingTheMailSystemTwiceRebindsEachTime)
{
    SecondLibrary ccMail; // our own reference keeps its counts across the unbinding
    ASSERT_NE(nullptr, ccMail.module);
    HWND page = nullptr;
    // Opens a fresh sheet for each change, since an accepted OK closes it.
    auto choose = [&](int system) {
        RunSheet([&, system](HWND sheet) {
            page = CurrentPage(sheet);
            SendDlgItemMessageA(page, IDC_DEFAULT_MAILSYSTEM, CB_SETCURSEL, system, 0);
            PressOk(sheet);
        });
    };
    choose(1);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(1, fake.CallCount("MAPILogoff")) << "the old session is closed";
    EXPECT_STREQ("MAPIVI32.DLL", AppSettings.MapiDLL) << "the override is not consulted";
    EXPECT_EQ(ccMail.module, MapiLibrary);
    EXPECT_EQ(1, ccMail.Calls("MAPILogon"));
    EXPECT_NE(static_cast<LHANDLE>(0), MapiSession);
    EXPECT_EQ(1, StoredNumber("MailSystem"));

    choose(0);
    EXPECT_TRUE(boxes.boxes.empty());
    // Readable only because of the test's own reference: the program has already released this
    // library, and unloading it would have discarded the counts.
    EXPECT_EQ(1, ccMail.Calls("MAPILogoff"));
    EXPECT_STREQ("MAPI32.DLL", AppSettings.MapiDLL);
    EXPECT_EQ(GetModuleHandleA("MAPI32.DLL"), MapiLibrary);
    EXPECT_EQ(0, StoredNumber("MailSystem"));
    HMODULE copy = ccMail.module;
    // Drops the last reference this test holds. If the program had kept one, the module would stay
    // loaded and the lookup below would find it.
    FreeLibrary(copy);
    // Keeps the destructor from freeing the same reference a second time.
    ccMail.module = nullptr;
    EXPECT_EQ(nullptr, GetModuleHandleA("MAPIVI32.DLL")) << "the CC-Mail library was released";
}

// The list has entries 0 and 1, so 5 cannot be selected. CB_GETCURSEL then gives CB_ERR, which is
// -1, and OK stores that as the mail system. As it differs from 5 it counts as a change, so the
// session is closed and a library is bound anew.
TEST_F(DefaultPageTest, UnlistedMailSystemSelectsNothingAndStoresMinusOne)
{
    AppSettings.MailSystem = 5;
    RunSheet([&](HWND sheet) {
        EXPECT_EQ(CB_ERR, SendDlgItemMessageA(CurrentPage(sheet), IDC_DEFAULT_MAILSYSTEM,
                                              CB_GETCURSEL, 0, 0));
        PressOk(sheet);
    });
    EXPECT_EQ(-1, AppSettings.MailSystem);
    EXPECT_EQ(-1, StoredNumber("MailSystem"));
    EXPECT_STREQ("MAPI32.DLL", AppSettings.MapiDLL) << "-1 differs from 5: MAPI32.DLL is bound";
    EXPECT_EQ(GetModuleHandleA("MAPI32.DLL"), MapiLibrary);
    EXPECT_EQ(1, fake.CallCount("MAPILogoff"));
}

// Shows the order inside OK: the settings are stored, the old session is closed, and only then is
// the new library bound. A failure in that last step keeps the sheet open but undoes nothing,
// unlike the refusals by the input checks.
TEST_F(DefaultPageTest, FailedBindingIsToldAndRefusesTheOk)
{
    // No CC-Mail library to be found.
    std::string dir = ThisProgram().substr(0, ThisProgram().rfind('\\') + 1);
    // Renaming the file hides it only while the library is not loaded, because LoadLibrary finds a
    // loaded module by its name without going to the disk.
    ASSERT_TRUE(MoveFileA((dir + "MAPIVI32.DLL").c_str(), (dir + "MAPIVI32.off").c_str()));
    HWND page = nullptr, sheetWindow = nullptr;
    bool stillOpen = false;
    RunSheet([&](HWND sheet) {
        sheetWindow = sheet;
        page = CurrentPage(sheet);
        SendDlgItemMessageA(page, IDC_DEFAULT_MAILSYSTEM, CB_SETCURSEL, 1, 0);
        PressOk(sheet);
        stillOpen = IsWindow(sheet) && CurrentPage(sheet) == page;
        // The refused OK leaves the sheet open, so it has to be closed here for RunSheet to come
        // back.
        PressCancel(sheet);
    });
    // Renamed back before the first assertion, so that a failing ASSERT cannot leave the file
    // hidden from the tests that follow.
    MoveFileA((dir + "MAPIVI32.off").c_str(), (dir + "MAPIVI32.DLL").c_str());
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("Error initializing MAPI.", boxes.boxes[0].text);
    EXPECT_EQ("Quillbell", boxes.boxes[0].caption);
    EXPECT_EQ(static_cast<UINT>(MB_ICONHAND), boxes.boxes[0].icon);
    EXPECT_EQ(sheetWindow, boxes.boxes[0].owner);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(1, StoredNumber("MailSystem")) << "the settings were already stored";
    EXPECT_EQ(nullptr, MapiLibrary);
    EXPECT_EQ(static_cast<LHANDLE>(0), MapiSession);
    EXPECT_EQ(1, fake.CallCount("MAPILogoff"));
}

// After a change of mail system whose library cannot be bound, the notifier goes on without
// one: checks call into nothing and find nothing, and Send Mail says why it cannot send.
TEST_F(DefaultPageTest, ChecksAndSendMailGoOnWithoutTheLibraryAfterAFailedRebind)
{
    // Two waiting messages, so that the zero counts below come from the absent library and not
    // from an empty inbox.
    fake.Add("m1");
    fake.Add("m2");
    std::string dir = ThisProgram().substr(0, ThisProgram().rfind('\\') + 1);
    ASSERT_TRUE(MoveFileA((dir + "MAPIVI32.DLL").c_str(), (dir + "MAPIVI32.off").c_str()));
    RunSheet([&](HWND sheet) {
        SendDlgItemMessageA(CurrentPage(sheet), IDC_DEFAULT_MAILSYSTEM, CB_SETCURSEL, 1, 0);
        PressOk(sheet);
        PressCancel(sheet);
    });
    MoveFileA((dir + "MAPIVI32.off").c_str(), (dir + "MAPIVI32.DLL").c_str());
    ASSERT_EQ(nullptr, MapiLibrary);
    ASSERT_EQ(1u, boxes.boxes.size());

    // Drops the list and marks the next check as the first one, so nothing found earlier can
    // influence the counts.
    ReleaseInboxList();
    FirstScan = 1;
    // The calls so far are the baseline; only an increase during the three checks would matter.
    const int walked = fake.CallCount("MAPIFindNext");
    for (int i = 0; i < 3; ++i)
        CheckForNewMail(owner, false);
    EXPECT_EQ(walked, fake.CallCount("MAPIFindNext")) << "nothing is called without a library";
    EXPECT_EQ(0, NumNew);
    EXPECT_EQ(0, UnreadCount);
    EXPECT_EQ(nullptr, InboxList);
    EXPECT_EQ(0, StoredNumber("NumNew"));

    SendMailDialog("", "");
    // Box 0 is the binding error from the sheet, box 1 the one from Send Mail.
    ASSERT_EQ(2u, boxes.boxes.size());
    EXPECT_EQ("Quillbell", boxes.boxes[1].caption);
    EXPECT_EQ("No mail system is connected, so Quillbell cannot send mail.\nCheck the mail system "
              "in Quillbell's Properties, or restart Quillbell.",
              boxes.boxes[1].text);
}

// Play uses the text in the field as it stands: the path is typed and played without an OK. Browse
// is cancelled, to show that the mail path survives.
TEST_F(DefaultPageTest, BrowseAndPlay)
{
    std::string chooserTitle;
    RunSheet([&](HWND sheet) {
        HWND page = CurrentPage(sheet);
        SetText(page, IDC_DEFAULT_MEDIAFILE, "C:\\chimes.wav");
        SendMessageA(GetDlgItem(page, IDC_DEFAULT_PLAY), BM_CLICK, 0, 0);
        // Browse: the chooser comes up with its title; cancelled, the field keeps its text.
        script.On("Find Mail Program", [&](HWND chooser) {
            chooserTitle = CaptionOf(chooser);
            // Posted rather than sent, so that this handler returns before the chooser begins to
            // close.
            PostMessageA(chooser, WM_COMMAND, IDCANCEL, 0);
        });
        // The click returns only when the chooser is closed, so its answer had to be scripted
        // beforehand.
        SendMessageA(GetDlgItem(page, IDC_DEFAULT_BROWSEPROGRAM), BM_CLICK, 0, 0);
        EXPECT_EQ(ThisProgram(), TextOf(page, IDC_DEFAULT_MAILPATH));
        PressCancel(sheet);
    });
    EXPECT_EQ("Find Mail Program", chooserTitle);
    ASSERT_EQ(1, recorder.Count("PlaySoundA"));
    EXPECT_EQ("C:\\chimes.wav", recorder.calls[0].file);
}

} // namespace
