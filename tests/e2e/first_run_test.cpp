// A first start of the real Quillbell.exe with an empty registry, over Maildir MAPI reached
// through the system's MAPI32.DLL: the setup message, the sheet on Default Settings, the
// refused empty mail program, a valid OK that finds the Inbox's mail at once; then a second
// copy opening the running one's sheet, and the About box.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include "about/about_box.h"
#include "build_paths.h"
#include "dialog_script.h"
#include "entry_point.h"
#include "file_helpers.h"
#include "msgbox_recorder.h"
#include "process_helpers.h"
#include "registry_helpers.h"
#include "res/resource.h"

namespace {

const char SETTINGS[] = "Software\\Kestrune\\Quillbell";
const char MAILDIR_MAPI[] = "Software\\Kestrune\\Maildir MAPI";
const char DEFAULT_PROFILE[] = "Software\\Kestrune\\Maildir MAPI\\Profiles\\Default";

// The -1 marks a value that is not stored, which keeps it apart from a stored 0 such as
// MailSystem's after the valid OK.
LONG StoredNumber(const char *name)
{
    return ReadDwordValue(HKEY_CURRENT_USER, SETTINGS, name, -1);
}

// The process's dialog with this caption, once it has its text (a box is filled after it opens).
FoundWindow WaitForDialog(DWORD processId, const std::string &caption, bool withText = false)
{
    // Stays empty on a timeout, so callers must check that window is not null before they use the
    // result.
    FoundWindow found;
    PumpUntil(
        [&] {
            // The dialogs are listed afresh on each try, because the box may not exist yet or may
            // still lack its text.
            for (const FoundWindow &w : DialogsOf(processId))
                if (w.caption == caption && IsWindowVisible(w.window) &&
                    (!withText || !w.text.empty())) {
                    found = w;
                    return true;
                }
            return false;
        },
        30000);
    return found;
}

// Posted clicks return before the other process has acted on them, so the test waits here until
// the window handle is dead.
bool Gone(HWND window)
{
    return PumpUntil([&] { return !IsWindow(window); }, 30000);
}

class FirstRun : public ::testing::Test {
protected:
    // What the program reads must be in place before it starts: an empty settings key, the Default
    // profile pointing at the Maildir, and a registered library for the system's MAPI32.DLL to
    // find.
    void SetUp() override
    {
        // Clears what an aborted earlier run may have left; with settings already stored this
        // would be no first start.
        DeleteRegTree(HKEY_CURRENT_USER, SETTINGS);
        DeleteRegTree(HKEY_CURRENT_USER, MAILDIR_MAPI);
        maildir = TempFolder() + "qb-firstrun-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(maildir.c_str(), nullptr);
        MakeMaildirFolders(maildir);
        // Two messages in new, so the first check must arrive at NumNew 2.
        for (const char *name : {"838540000.M1P1.host", "838540100.M2P1.host"})
            DeliverToMaildir(maildir, name, std::string("new\\") + name,
                             "From: Ada <ada@example.org>\r\nSubject: Hello\r\n\r\nHi.\r\n");
        // A REG_SZ size includes the terminating null, hence the + 1.
        WriteRawValue(HKEY_CURRENT_USER, DEFAULT_PROFILE, "Maildir", REG_SZ, maildir.c_str(),
                      static_cast<DWORD>(maildir.size() + 1));
        library = LoadLibraryA(BuildFile("maildir/MDMAPI32.DLL").c_str());
        ASSERT_NE(nullptr, library);
        DLLSERVERENTRY *reg = EntryPoint<DLLSERVERENTRY>(library, "DllRegisterServer");
        ASSERT_TRUE(reg != nullptr && reg() == S_OK);
    }

    // Google Test calls this even when SetUp failed, so library may still be null. The test's
    // ChildProcess is destroyed earlier, which ends a program still running before its keys and
    // folder are deleted.
    void TearDown() override
    {
        if (library) {
            if (DLLSERVERENTRY *unreg = EntryPoint<DLLSERVERENTRY>(library, "DllUnregisterServer"))
                unreg();
            FreeLibrary(library);
        }
        DeleteRegTree(HKEY_CURRENT_USER, SETTINGS);
        DeleteRegTree(HKEY_CURRENT_USER, MAILDIR_MAPI);
        DeleteTree(maildir);
    }

    std::string maildir;
    HMODULE library = nullptr;
};

TEST_F(FirstRun, SetupSheetCheckAndMailWithoutRestartThenSecondCopyAndAbout)
{
    ChildProcess quillbell;
    ASSERT_TRUE(quillbell.Start(BuildFile("src/Quillbell.exe")));
    DWORD pid = quillbell.info.dwProcessId;

    FoundWindow setup = WaitForDialog(pid, "Quillbell Setup", true);
    ASSERT_NE(nullptr, setup.window);
    EXPECT_EQ("Quillbell will now display the properties dialog. Verify that the mail program "
              "path is correct, and click OK.",
              setup.text);
    // Posted, not sent: handling the click leads on to the property sheet, and a sent message
    // could block the test until that closes.
    PostMessageA(setup.window, WM_COMMAND, IDOK, 0);

    FoundWindow sheet = WaitForDialog(pid, "Quillbell Properties");
    ASSERT_NE(nullptr, sheet.window);
    HWND tabs = reinterpret_cast<HWND>(SendMessageA(sheet.window, PSM_GETTABCONTROL, 0, 0));
    EXPECT_EQ(0, SendMessageA(tabs, TCM_GETCURSEL, 0, 0)) << "on Default Settings";
    HWND page = reinterpret_cast<HWND>(SendMessageA(sheet.window, PSM_GETCURRENTPAGEHWND, 0, 0));
    ASSERT_NE(nullptr, GetDlgItem(page, IDC_DEFAULT_MAILSYSTEM));
    EXPECT_EQ("", TextOf(page, IDC_DEFAULT_MAILPATH));
    PostMessageA(sheet.window, PSM_PRESSBUTTON, PSBTN_OK, 0);

    FoundWindow refused = WaitForDialog(pid, "Quillbell Input Error", true);
    ASSERT_NE(nullptr, refused.window);
    EXPECT_EQ("Can't find specified mail program.", refused.text);
    PostMessageA(refused.window, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(Gone(refused.window));
    // Audio becomes 1 once a valid OK stores the settings, so -1 here shows that the refused one
    // wrote nothing.
    EXPECT_EQ(-1, StoredNumber("Audio")) << "nothing stored yet";

    std::string program = BuildFile("src/Quillbell.exe");
    // Windows copies WM_SETTEXT's string across processes. Sending makes sure the text is in the
    // box before the OK is posted below; the page is still the one found earlier, since the
    // refusal left the sheet open.
    SendMessageA(GetDlgItem(page, IDC_DEFAULT_MAILPATH), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(program.c_str()));
    PostMessageA(sheet.window, PSM_PRESSBUTTON, PSBTN_OK, 0);
    ASSERT_TRUE(Gone(sheet.window));
    EXPECT_TRUE(PumpUntil([] { return StoredNumber("NumNew") == 2; }, 30000))
        << "the first check finds the Inbox's mail without a restart; NumNew "
        << StoredNumber("NumNew");
    EXPECT_EQ(1, StoredNumber("Audio"));
    EXPECT_EQ(0, StoredNumber("MailSystem"));
    HWND running = FindWindowA("Quillbell", nullptr);
    ASSERT_NE(nullptr, running);

    // A second copy asks the running one to open its sheet.
    {
        ChildProcess second;
        ASSERT_TRUE(second.Start(BuildFile("src/Quillbell.exe")));
        // Searched by the second copy's process id, while the sheet it asks for is later looked up
        // under the first copy's pid.
        FoundWindow told = WaitForDialog(second.info.dwProcessId, "Quillbell", true);
        ASSERT_NE(nullptr, told.window);
        EXPECT_EQ("Activating previously running copy of Quillbell.", told.text);
        PostMessageA(told.window, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(0u, second.Wait(30000));
    }
    FoundWindow again = WaitForDialog(pid, "Quillbell Properties");
    ASSERT_NE(nullptr, again.window) << "the running copy opened its sheet";
    PostMessageA(again.window, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    ASSERT_TRUE(Gone(again.window));

    PostMessageA(running, WM_COMMAND, IDM_ABOUT, 0);
    FoundWindow about = WaitForDialog(pid, "About Quillbell");
    ASSERT_NE(nullptr, about.window);
    EXPECT_EQ("Kestrune, Inc.", TextOf(about.window, IDC_ABOUT_COMPANYNAME));
    EXPECT_EQ("1.0.8", TextOf(about.window, IDC_ABOUT_PRODUCTVERSION));
    char line[96];
    FormatOsVersionLine(GetVersion(), line, sizeof line); // the same prefix, the same Windows
    EXPECT_EQ(line, TextOf(about.window, IDC_ABOUT_OSVERSION));
    PostMessageA(about.window, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(Gone(about.window));

    PostMessageA(running, WM_COMMAND, IDM_EXIT, 0);
    // Wait gives STILL_ACTIVE on a timeout, so expecting 0 checks both that the program ended and
    // that it reported success.
    EXPECT_EQ(0u, quillbell.Wait(30000));
}

} // namespace
