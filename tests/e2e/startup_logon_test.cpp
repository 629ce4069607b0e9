// "Load on Windows Startup" as a user sees it, in two steps that run_startup_logon_test.sh runs
// with a logon between them: tick the box and press OK in the real Quillbell, and exit; then,
// after the Wine session has ended and `wineboot` has run the Startup folder as a logon does,
// Quillbell is running.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include "build_paths.h"
#include "file_helpers.h"
#include "msgbox_recorder.h"
#include "process_helpers.h"
#include "registry_helpers.h"
#include "res/resource.h"

namespace {

// Works the program from outside, by window messages, and keeps what it learns in the user's
// registry and on disk. The first test clears old settings and shortcuts, stores a profile, ticks
// the box on the property sheet and looks for the shortcut file. The second knows nothing of the
// first process: it finds whatever window the logon brought up, closes it and removes the shortcut
// and settings. So the shortcut has to outlive the first test, and the order of the two matters.
const char SETTINGS[] = "Software\\Kestrune\\Quillbell";
const char DEFAULT_PROFILE[] = "Software\\Kestrune\\Maildir MAPI\\Profiles\\Default";

std::string StartupShortcut()
{
    char folder[MAX_PATH] = "";
    SHGetFolderPathA(nullptr, CSIDL_STARTUP, nullptr, SHGFP_TYPE_CURRENT, folder);
    return std::string(folder) + "\\Quillbell.lnk";
}

void StoreText(const char *key, const char *name, const std::string &text)
{
    // REG_SZ data includes the terminating null, hence the one byte more than the text's size.
    WriteRawValue(HKEY_CURRENT_USER, key, name, REG_SZ, text.c_str(),
                  static_cast<DWORD>(text.size() + 1));
}

void StoreNumber(const char *name, DWORD number)
{
    WriteRawValue(HKEY_CURRENT_USER, SETTINGS, name, REG_DWORD, &number, sizeof number);
}

// Gives null after 30 seconds without a sheet, so the caller has to check. Caption and visibility
// are both asked, as a dialog can exist before it is shown.
HWND WaitForSheet(DWORD processId)
{
    HWND sheet = nullptr;
    PumpUntil(
        [&] {
            for (const FoundWindow &w : DialogsOf(processId))
                if (w.caption == "Quillbell Properties" && IsWindowVisible(w.window))
                    sheet = w.window;
            return sheet != nullptr;
        },
        30000);
    return sheet;
}

TEST(StartupLogon, TickTheBoxAndPressOk)
{
    // Without this a leftover setting or shortcut could have the box ticked at the start, or let
    // the file check at the end pass on an old file.
    DeleteRegTree(HKEY_CURRENT_USER, SETTINGS);
    DeleteFileA(StartupShortcut().c_str());
    char windows[MAX_PATH] = "";
    GetWindowsDirectoryA(windows, MAX_PATH);
    DeleteFileA((std::string(windows) + "\\Start Menu\\Programs\\StartUp\\Quillbell.lnk").c_str());
    std::string maildir = TempFolder() + "qb-startup-logon";
    CreateDirectoryA(maildir.c_str(), nullptr);
    MakeMaildirFolders(maildir); // kept from an earlier run, or made now
    StoreText(DEFAULT_PROFILE, "Maildir", maildir);
    StoreText(SETTINGS, "MapiDLL", BuildFile("maildir/MDMAPI32.DLL"));
    StoreText(SETTINGS, "MailPath", BuildFile("src/Quillbell.exe"));
    StoreNumber("Audio", 1);
    StoreNumber("DisplayEnvelope", 0);
    StoreNumber("LastPropPage", 0);

    ChildProcess quillbell;
    ASSERT_TRUE(quillbell.Start(BuildFile("src/Quillbell.exe")));
    HWND window = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            std::vector<HWND> found = WindowsOfClass(quillbell.info.dwProcessId, "Quillbell");
            window = found.empty() ? nullptr : found[0];
            return window != nullptr;
        },
        30000));
    // Posted, not sent: a send would hold this test for as long as the handler runs, and the test
    // has to work the sheet meanwhile.
    PostMessageA(window, WM_COMMAND, IDM_PROPERTIES, 0);
    HWND sheet = WaitForSheet(quillbell.info.dwProcessId);
    ASSERT_NE(nullptr, sheet);
    // GetDlgItem looks among direct children only, so the box is asked of the page and not of the
    // sheet around it.
    HWND page = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    HWND box = GetDlgItem(page, IDC_DEFAULT_STARTUP);
    ASSERT_NE(nullptr, box);
    // A click toggles, so from a ticked box the next step would untick it.
    ASSERT_EQ(BST_UNCHECKED, SendMessageA(box, BM_GETCHECK, 0, 0));
    SendMessageA(box, BM_CLICK, 0, 0);
    ASSERT_EQ(BST_CHECKED, SendMessageA(box, BM_GETCHECK, 0, 0));
    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(sheet); }, 30000)) << "the sheet closed";
    EXPECT_TRUE(FileExists(StartupShortcut())) << StartupShortcut();
    PostMessageA(window, WM_COMMAND, IDM_EXIT, 0);
    EXPECT_EQ(0u, quillbell.Wait(30000));
}

TEST(StartupLogon, QuillbellRunsAfterTheLogon)
{
    HWND window = nullptr;
    EXPECT_TRUE(
        PumpUntil([&] { return (window = FindWindowA("Quillbell", nullptr)) != nullptr; }, 60000))
        << "the Startup folder's shortcut started Quillbell";
    if (window != nullptr) {
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        // Opened before the exit is posted: afterwards the process id may be gone or belong to
        // another process.
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
        PostMessageA(window, WM_COMMAND, IDM_EXIT, 0);
        if (process != nullptr) {
            EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 30000));
            CloseHandle(process);
        }
    }
    DeleteFileA(StartupShortcut().c_str());
    DeleteRegTree(HKEY_CURRENT_USER, SETTINGS);
}

} // namespace
