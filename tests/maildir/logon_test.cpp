// MAPILogon of MDMAPI32.DLL: profiles in the registry, the default profile, and the logon
// dialog from the DLL's own resources, driven as a user would.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dialog_script.h"
#include "maildir_fixture.h"
#include "res/mdmapi_ids.h"
#include "msgbox_recorder.h"
#include "registry_helpers.h"

namespace {

// The value DefaultProfile lies directly in this key.
const char SETTINGS_KEY[] = "Software\\Kestrune\\Maildir MAPI";

// Message boxes and dialogs from a template share this window class, so the caller has to tell
// them apart. Hidden windows are left out, which keeps a dialog from being driven before it is
// shown.
bool IsDialog(HWND window)
{
    char name[16] = "";
    GetClassNameA(window, name, sizeof name);
    return strcmp(name, "#32770") == 0 && IsWindowVisible(window);
}

// Filled during one enumeration; both members can be set, since a message box may stand over the
// logon dialog.
struct Found {
    HWND logon = nullptr;
    bool messageBox = false;
};

// Returns TRUE for every window so that the enumeration runs to its end. Stopping at the logon
// dialog could miss a message box above it, and the script would then press buttons behind that
// box.
BOOL CALLBACK LookAtWindow(HWND window, LPARAM lParam)
{
    auto *found = reinterpret_cast<Found *>(lParam);
    if (!IsDialog(window))
        return TRUE;
    if (GetDlgItem(window, 0xFFFF) != nullptr)
        found->messageBox = true;
    else if (GetDlgItem(window, IDC_MD_LOGON_FOLDER) != nullptr)
        found->logon = window;
    return TRUE;
}

// Steps a user takes in the logon dialog, one per timer tick while no message box is open;
// the message boxes themselves are answered by the recorder.
struct LogonScript {
    // Tests also read next afterwards as the number of steps taken, which shows whether the dialog
    // ended when it should.
    std::vector<std::function<void(HWND)>> steps;
    size_t next = 0;
};
// A timer callback gets no pointer of the caller's, so the running script is reached through this
// variable. It is null outside LogOnWithDialog.
LogonScript *Script = nullptr;

// Runs from the message loop of the dialog while Logon has not yet returned, on the same thread,
// which is why looking at this thread's windows is enough. A tick that finds no dialog, or finds a
// message box, leaves the step for a later one.
void CALLBACK ScriptTick(HWND, UINT, UINT_PTR, DWORD)
{
    if (Script == nullptr || Script->next >= Script->steps.size())
        return;
    Found found;
    EnumThreadWindows(GetCurrentThreadId(), LookAtWindow, reinterpret_cast<LPARAM>(&found));
    if (found.messageBox || found.logon == nullptr)
        return;
    // The index moves on before the step is called, so a tick that arrives during the step cannot
    // run it twice.
    Script->steps[Script->next++](found.logon);
}

// Posted rather than sent: the step returns first, and the dialog handles the button from its own
// loop. Sending would hold the timer callback inside a message box the button opens.
void Press(HWND dialog, int id)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Captures copies, because the step runs long after this function has returned. The text is set at
// once and the press is posted, so the handler finds the new text.
std::function<void(HWND)> TypeAndPress(const std::string &folder, int button)
{
    return [folder, button](HWND dialog) {
        SetDlgItemTextA(dialog, IDC_MD_LOGON_FOLDER, folder.c_str());
        Press(dialog, button);
    };
}

class LogonTest : public ::testing::Test {
protected:
    // Profiles left by an earlier run would otherwise decide how a logon ends.
    void SetUp() override
    {
        ASSERT_TRUE(mapi.Load(MdmapiPath())) << MdmapiPath();
        ClearProfiles();
    }
    void TearDown() override
    {
        // Sessions end before the index file is deleted, so that none is left to write it again.
        for (LHANDLE session : sessions)
            mapi.Logoff(session, 0, 0, 0);
        DeleteFileA(IndexFileFor(box.Path()).c_str());
        ClearProfiles();
    }
    // The handle starts out as a value that is not null, so a test that expects 0 after a failure
    // sees that the library really set it. Successful sessions are noted for TearDown.
    ULONG LogOn(const char *profile, FLAGS flags, LHANDLE *session)
    {
        *session = 0xDEAD;
        ULONG rc = mapi.Logon(0, const_cast<LPSTR>(profile), nullptr, flags, 0, session);
        if (rc == SUCCESS_SUCCESS)
            sessions.push_back(*session);
        return rc;
    }
    // Runs the logon with the dialog's steps scripted.
    ULONG LogOnWithDialog(const char *profile, LogonScript &script, LHANDLE *session)
    {
        Script = &script;
        // A timer without a window belongs to the thread, and its callback is called by whichever
        // loop dispatches messages there, here the one of the dialog. It has to be set before
        // Logon, which blocks until the dialog is closed.
        UINT_PTR timer = SetTimer(nullptr, 0, 30, ScriptTick);
        ULONG rc = LogOn(profile, MAPI_LOGON_UI | MAPI_NEW_SESSION, session);
        KillTimer(nullptr, timer);
        // The script is a local of the test, so the pointer must not outlive this call.
        Script = nullptr;
        return rc;
    }
    std::vector<std::string> UnreadOf(LHANDLE session)
    {
        // Long identifiers are the unique names of the files, which lets the tests compare them
        // with what they delivered.
        return Walk(mapi, session, MAPI_UNREAD_ONLY | MAPI_LONG_MSGID).ids;
    }

    // Declared first and so destroyed last, after the folder and the list of sessions.
    MapiLibrary mapi;
    TempMaildir box;
    std::vector<LHANDLE> sessions;
};

TEST_F(LogonTest, KnownProfilesAndTheDefaultProfile)
{
    box.Deliver("1000000001.M1P1.host", MakeMessage("a@x", "in box"));
    TempMaildir other;
    other.Deliver("1000000002.M2P1.host", MakeMessage("a@x", "in other"));
    SetProfile("known", box.Path() + "\\"); // a trailing backslash is fine
    SetProfile("Default", box.Path());

    LHANDLE session = 0;
    EXPECT_EQ(SUCCESS_SUCCESS, LogOn("known", MAPI_NEW_SESSION, &session));
    EXPECT_EQ((std::vector<std::string>{"1000000001.M1P1.host"}), UnreadOf(session));
    EXPECT_EQ(SUCCESS_SUCCESS, LogOn("", 0, &session));
    EXPECT_EQ((std::vector<std::string>{"1000000001.M1P1.host"}), UnreadOf(session));
    EXPECT_EQ(SUCCESS_SUCCESS, LogOn(nullptr, 0, &session));
    EXPECT_EQ((std::vector<std::string>{"1000000001.M1P1.host"}), UnreadOf(session));

    // "DefaultProfile" names another profile as the default.
    SetProfile("other", other.Path());
    // The size of 6 counts the terminating null.
    WriteRawValue(HKEY_CURRENT_USER, SETTINGS_KEY, "DefaultProfile", REG_SZ, "other", 6);
    // The dialog is allowed but must not appear, as the profile is usable; no script is running
    // here to close it.
    EXPECT_EQ(SUCCESS_SUCCESS, LogOn("", MAPI_LOGON_UI | MAPI_NEW_SESSION, &session));
    EXPECT_EQ((std::vector<std::string>{"1000000002.M2P1.host"}), UnreadOf(session));
    // TearDown deletes just the index of the fixture's own Maildir.
    DeleteFileA(IndexFileFor(other.Path()).c_str());
}

TEST_F(LogonTest, WithoutTheDialogAnUnusableProfileIsALogonFailure)
{
    CreateDirectoryA((box.Path() + "\\plain").c_str(), nullptr);
    SetProfile("missing folder", box.Path() + "\\nowhere");
    SetProfile("not a maildir", box.Path() + "\\plain");
    // This key exists, but its value is not the one named Maildir that holds the folder.
    WriteRawValue(HKEY_CURRENT_USER, (std::string(PROFILES_KEY) + "\\no value").c_str(), "Other",
                  REG_SZ, "x", 2);
    // Each name fails in its own way: no key, a folder that is not there, a folder without cur,
    // new and tmp, a key without the value, a backslash, which separates keys in the registry, and
    // a default profile that was not set up.
    for (const char *profile :
         {"unknown", "missing folder", "not a maildir", "no value", "bad\\name", ""}) {
        LHANDLE session = 0;
        EXPECT_EQ(MAPI_E_LOGON_FAILURE, LogOn(profile, MAPI_NEW_SESSION, &session)) << profile;
        EXPECT_EQ(0u, session) << profile;
    }
    // Asking for a profile must not create it as a side effect.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, (std::string(PROFILES_KEY) + "\\unknown").c_str()));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, (std::string(PROFILES_KEY) + "\\Default").c_str()));
}

TEST_F(LogonTest, CancelInTheDialogIsUserAbort)
{
    MessageBoxRecorder boxes;
    std::string caption, prompt, offered;
    LogonScript script;
    // The step merely records what it sees, and the comparisons follow once the dialog is gone.
    // Capturing by reference is fine, since the script runs within this test.
    script.steps.push_back([&](HWND dialog) {
        char text[128] = "";
        GetWindowTextA(dialog, text, sizeof text);
        caption = text;
        prompt = TextOf(dialog, IDC_MD_LOGON_PROMPT);
        offered = TextOf(dialog, IDC_MD_LOGON_FOLDER);
        Press(dialog, IDCANCEL);
    });
    LHANDLE session = 0;
    EXPECT_EQ(MAPI_USER_ABORT, LogOnWithDialog("newcomer", script, &session));
    EXPECT_EQ(0u, session);
    EXPECT_EQ(1u, script.next);
    EXPECT_EQ("Maildir MAPI Logon", caption);
    EXPECT_EQ("Choose the Maildir folder for the mail profile \"newcomer\".", prompt);
    EXPECT_EQ("", offered);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, (std::string(PROFILES_KEY) + "\\newcomer").c_str()));
}

TEST_F(LogonTest, TheDialogAcceptsOnlyAMaildirAndStoresItInTheProfile)
{
    box.Deliver("1000000001.M1P1.host", MakeMessage("a@x", "hello"));
    std::string plain = box.Path() + "\\plain";
    CreateDirectoryA(plain.c_str(), nullptr);
    // This folder is not created, so the stored profile is unusable and the logon has to ask.
    std::string stale = box.Path() + "\\moved away";
    SetProfile("mine", stale);

    MessageBoxRecorder boxes;
    std::string offered;
    LogonScript script;
    // Two blanks count as no path, which gives the first message box. The dialog stays open after
    // it, so the next step finds it again.
    script.steps.push_back([&](HWND dialog) {
        offered = TextOf(dialog, IDC_MD_LOGON_FOLDER);
        TypeAndPress("  ", IDOK)(dialog);
    });
    script.steps.push_back(TypeAndPress(plain, IDOK));
    script.steps.push_back(TypeAndPress(box.Path(), IDOK));
    LHANDLE session = 0;
    ASSERT_EQ(SUCCESS_SUCCESS, LogOnWithDialog("mine", script, &session));
    EXPECT_EQ(3u, script.next);
    EXPECT_EQ(stale, offered); // the stored folder is offered for correction

    ASSERT_EQ(2u, boxes.boxes.size());
    EXPECT_EQ("Maildir MAPI", boxes.boxes[0].caption);
    EXPECT_EQ("Type the path of a Maildir folder, or choose one with Browse.", boxes.boxes[0].text);
    EXPECT_EQ(UINT(MB_ICONEXCLAMATION), boxes.boxes[0].icon);
    EXPECT_EQ("The folder \"" + plain +
                  "\" is not a Maildir: a Maildir holds the folders cur, new and tmp.",
              boxes.boxes[1].text);
    EXPECT_EQ(UINT(MB_ICONEXCLAMATION), boxes.boxes[1].icon);

    EXPECT_EQ((std::vector<std::string>{"1000000001.M1P1.host"}), UnreadOf(session));
    DWORD type = 0;
    std::string stored;
    ASSERT_TRUE(ReadRawValue(HKEY_CURRENT_USER, (std::string(PROFILES_KEY) + "\\mine").c_str(),
                             "Maildir", &type, &stored));
    EXPECT_EQ(DWORD(REG_SZ), type);
    // Going through c_str() drops the terminating null that a stored string may carry.
    EXPECT_EQ(box.Path(), std::string(stored.c_str()));

    // The next logon finds the folder without asking.
    LHANDLE again = 0;
    EXPECT_EQ(SUCCESS_SUCCESS, LogOn("mine", MAPI_NEW_SESSION, &again));
    EXPECT_NE(session, again);
    // Still the two boxes from before: the second logon was quiet.
    EXPECT_EQ(2u, boxes.boxes.size());
}

TEST_F(LogonTest, TheDefaultProfileIsCreatedByTheDialog)
{
    LogonScript script;
    script.steps.push_back(TypeAndPress(box.Path(), IDOK));
    LHANDLE session = 0;
    // The empty name stands for the default profile, so the chosen folder is stored under Default,
    // where the logon without a name finds it afterwards.
    ASSERT_EQ(SUCCESS_SUCCESS, LogOnWithDialog("", script, &session));
    DWORD type = 0;
    std::string stored;
    ASSERT_TRUE(ReadRawValue(HKEY_CURRENT_USER, (std::string(PROFILES_KEY) + "\\Default").c_str(),
                             "Maildir", &type, &stored));
    EXPECT_EQ(box.Path(), std::string(stored.c_str()));
    LHANDLE again = 0;
    EXPECT_EQ(SUCCESS_SUCCESS, LogOn(nullptr, 0, &again));
}

} // namespace
