// The setup program as a user and an administrator meet it, in a Wine prefix of its own: a
// silent install puts everything in place and the installed Quillbell counts its mail through
// the system's MAPI32.DLL; setup run again over a running copy closes it (nothing of the user's
// lost) and replaces the files; the silent uninstall leaves nothing of ours and nothing of the
// user's changed. The Startup option follows the folder the way the Default Settings page does.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <cstdio>

#include "build_paths.h"
#include "file_helpers.h"
#include "installer_helpers.h"
#include "msgbox_recorder.h"
#include "process_helpers.h"
#include "registry_helpers.h"

namespace {

const char UNINSTALL_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillbell";
const char MAIL_KEY[] = "Software\\Clients\\Mail";
const char OUR_CLIENT_KEY[] = "Software\\Clients\\Mail\\Maildir MAPI";
const char USER_KEY[] = "Software\\Kestrune";
const char SETTINGS[] = "Software\\Kestrune\\Quillbell";
const char PROFILE[] = "Software\\Kestrune\\Maildir MAPI\\Profiles\\Installed";
const DWORD SETUP_TIMEOUT = 120000;

std::string SetupProgram()
{
    char path[MAX_PATH] = "";
    DWORD n = GetEnvironmentVariableA("QB_SETUP", path, sizeof path);
    return n > 0 && n < sizeof path ? WindowsPath(path) : "";
}

std::string InstallDir() { return ShellFolder(CSIDL_PROGRAM_FILES) + "\\Kestrune\\Quillbell"; }
std::string InstalledExe() { return InstallDir() + "\\Quillbell.exe"; }
std::string StartMenuShortcut() { return ShellFolder(CSIDL_COMMON_PROGRAMS) + "\\Quillbell.lnk"; }

// Where the Default Settings page puts the shortcut: the user's Startup folder.
std::string StartupFolder() { return ShellFolder(CSIDL_STARTUP); }
// Where earlier versions put it: the Windows directory's Start Menu\Programs\StartUp.
std::string OldStartupFolder()
{
    char windows[MAX_PATH] = "";
    GetWindowsDirectoryA(windows, sizeof windows);
    std::string folder = windows;
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    return folder + "Start Menu\\Programs\\StartUp";
}
std::string StartupShortcut() { return StartupFolder() + "\\Quillbell.lnk"; }

bool SameText(const std::string &a, const std::string &b)
{
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

DWORD Install(const std::string &options = "", DWORD *elapsedMs = nullptr)
{
    return RunAndWait("\"" + SetupProgram() + "\" /S" + (options.empty() ? "" : " " + options),
                      SETUP_TIMEOUT, elapsedMs);
}

bool Uninstall(DWORD *elapsedMs = nullptr)
{
    std::string command = RegText(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "QuietUninstallString");
    return !command.empty() && RunUninstallerAndWait(command, SETUP_TIMEOUT, elapsedMs);
}

void StoreText(const char *path, const char *name, const std::string &text)
{
    WriteRawValue(HKEY_CURRENT_USER, path, name, REG_SZ, text.c_str(),
                  static_cast<DWORD>(text.size() + 1));
}
void StoreNumber(const char *name, DWORD number)
{
    WriteRawValue(HKEY_CURRENT_USER, SETTINGS, name, REG_DWORD, &number, sizeof number);
}

class Installer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(SetupProgram().empty()) << "QB_SETUP names the setup program";
        ASSERT_TRUE(FileExists(SetupProgram())) << SetupProgram();
        // A run that failed half-way may have left an installation behind.
        if (KeyExists(HKEY_LOCAL_MACHINE, UNINSTALL_KEY))
            Uninstall();
        DeleteFileA(StartupShortcut().c_str());
        DeleteFileA((StartupFolder() + "\\Quillbell.exe").c_str());
        DeleteFileA((OldStartupFolder() + "\\Quillbell.lnk").c_str());
        DeleteRegTree(HKEY_CURRENT_USER, USER_KEY);
        ASSERT_FALSE(FileExists(InstallDir())) << "a clean prefix to start from";
        standInClient = RegText(HKEY_LOCAL_MACHINE, MAIL_KEY, nullptr);
    }

    void TearDown() override
    {
        DeleteRegTree(HKEY_CURRENT_USER, USER_KEY);
        if (!maildir.empty())
            DeleteTree(maildir);
    }

    // The user's own things: settings for a Maildir profile, and the Maildir with three unread
    // messages and one read.
    void MakeUserSettingsAndMaildir()
    {
        maildir = TempFolder() + "qb-installer-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(maildir.c_str(), nullptr);
        ASSERT_TRUE(MakeMaildirFolders(maildir));
        struct {
            const char *name, *place;
        } messages[] = {
            {"838540000.M1P1.host", "new\\838540000.M1P1.host"},
            {"838540100.M2P1.host", "new\\838540100.M2P1.host"},
            {"838540200.M3P1.host", "cur\\838540200.M3P1.host:2,"},
            {"838540300.M4P1.host", "cur\\838540300.M4P1.host:2,S"},
        };
        for (const auto &m : messages)
            ASSERT_FALSE(
                DeliverToMaildir(maildir, m.name, m.place,
                                 "From: Grace Hopper <grace@example.org>\r\nSubject: Relay\r\n"
                                 "Date: Thu, 28 Mar 1996 10:15:00 +0000\r\n\r\nHello.\r\n")
                    .empty());
        StoreText(PROFILE, "Maildir", maildir);
        StoreText(SETTINGS, "Profile", "Installed");
        StoreNumber("Audio", 0);
        StoreNumber("DisplayEnvelope", 0);
        StoreNumber("MailSystem", 0); // MAPI32.DLL, the system's: no MapiDLL
        StoreText(SETTINGS, "MailPath", "C:\\windows\\notepad.exe");
    }

    void ExpectStartupShortcutIsThePages()
    {
        ShortcutInfo link = ReadShortcut(StartupShortcut());
        ASSERT_TRUE(link.loaded) << StartupShortcut();
        EXPECT_TRUE(SameText(InstalledExe(), link.target)) << link.target;
        EXPECT_EQ("Quillbell", link.description);
        EXPECT_EQ("", link.arguments);
        EXPECT_EQ("", link.workingDir);
        EXPECT_EQ("", link.iconFile);
        EXPECT_EQ(0, link.hotkey);
        EXPECT_EQ(SW_SHOWNORMAL, link.showCommand) << "no show command of its own";
    }

    std::string maildir;
    std::string standInClient;
};

TEST_F(Installer, InstallsUpgradesOverARunningCopyAndUninstallsCleanly)
{
    ASSERT_FALSE(standInClient.empty()) << "Wine names its own stand-in as the default mail client";
    MakeUserSettingsAndMaildir();

    DWORD installMs = 0;
    ASSERT_EQ(0u, Install("", &installMs));
    printf("silent install: %lu ms\n", installMs);

    // The files, the same as the build's.
    for (const char *name : {"Quillbell.exe", "Quillbell.chm", "MDMAPI32.DLL", "Uninstall.exe"})
        EXPECT_TRUE(FileExists(InstallDir() + "\\" + name)) << name;
    EXPECT_EQ(ReadWholeFile(BuildFile("src/Quillbell.exe")), ReadWholeFile(InstalledExe()));
    EXPECT_EQ(ReadWholeFile(BuildFile("src/Quillbell.chm")),
              ReadWholeFile(InstallDir() + "\\Quillbell.chm"))
        << "the help beside the program";
    EXPECT_EQ(ReadWholeFile(BuildFile("maildir/MDMAPI32.DLL")),
              ReadWholeFile(InstallDir() + "\\MDMAPI32.DLL"));
    EXPECT_FALSE(FileExists(InstallDir() + "\\x64")) << "no 64-bit library on a 32-bit Windows";

    // Maildir MAPI registered by its own DllRegisterServer: the default in place of Wine's
    // stand-in, which it remembers.
    EXPECT_EQ("Maildir MAPI", RegText(HKEY_LOCAL_MACHINE, MAIL_KEY, nullptr));
    EXPECT_TRUE(SameText(InstallDir() + "\\MDMAPI32.DLL",
                         RegText(HKEY_LOCAL_MACHINE, OUR_CLIENT_KEY, "DLLPath")));
    EXPECT_EQ(standInClient, RegText(HKEY_LOCAL_MACHINE, OUR_CLIENT_KEY, "ReplacedDefault"));

    // The uninstall entry.
    std::string version = VersionItem(InstalledExe(), "ProductVersion");
    ASSERT_FALSE(version.empty());
    EXPECT_EQ("Quillbell", RegText(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "DisplayName"));
    EXPECT_EQ(version, RegText(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "DisplayVersion"));
    EXPECT_EQ("Kestrune, Inc.", RegText(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "Publisher"));
    EXPECT_TRUE(
        SameText(InstalledExe() + ",0", RegText(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "DisplayIcon")));
    EXPECT_TRUE(SameText("\"" + InstallDir() + "\\Uninstall.exe\"",
                         RegText(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "UninstallString")));
    long long sizeKb = RegNumber(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "EstimatedSize");
    long long filesKb =
        static_cast<long long>(ReadWholeFile(InstalledExe()).size() +
                               ReadWholeFile(InstallDir() + "\\MDMAPI32.DLL").size()) /
        1024;
    EXPECT_GE(sizeKb, filesKb);
    EXPECT_LT(sizeKb, filesKb + 1024);
    EXPECT_EQ(version, VersionItem(SetupProgram(), "ProductVersion")) << "setup's own version";

    ShortcutInfo startMenu = ReadShortcut(StartMenuShortcut());
    ASSERT_TRUE(startMenu.loaded) << StartMenuShortcut();
    EXPECT_TRUE(SameText(InstalledExe(), startMenu.target)) << startMenu.target;
    EXPECT_FALSE(FileExists(StartupShortcut())) << "the Startup option is off unless asked for";

    // The installed Quillbell counts the three unread messages through the system's MAPI32.DLL.
    const FILETIME old = {0x256D4000u, 0x01BF53EBu}; // 2000-01-01: shows whether setup rewrote it
    ASSERT_TRUE(SetWriteTime(InstalledExe(), old));
    ASSERT_TRUE(SetWriteTime(InstallDir() + "\\MDMAPI32.DLL", old));
    {
        ChildProcess quillbell;
        ASSERT_TRUE(quillbell.Start(InstalledExe()));
        ASSERT_TRUE(
            PumpUntil([] { return RegNumber(HKEY_CURRENT_USER, SETTINGS, "NumNew") == 3; }, 30000))
            << "NumNew is " << RegNumber(HKEY_CURRENT_USER, SETTINGS, "NumNew");
        ASSERT_TRUE(PumpUntil([] { return FindWindowA("Quillbell", nullptr) != nullptr; }));
        RegistrySnapshot settings = SnapshotRegistry(HKEY_CURRENT_USER, USER_KEY);

        // Setup again while it runs: it is asked to exit, ends in order, and the files are new.
        ASSERT_EQ(0u, Install("/STARTUP=yes", &installMs));
        printf("silent install over a running copy: %lu ms\n", installMs);
        EXPECT_EQ(0u, quillbell.Wait(20000)) << "the running copy ended through its own shutdown";
        EXPECT_EQ(nullptr, FindWindowA("Quillbell", nullptr));
        EXPECT_EQ(settings, SnapshotRegistry(HKEY_CURRENT_USER, USER_KEY))
            << "nothing of the settings lost";
    }
    for (const char *name : {"Quillbell.exe", "MDMAPI32.DLL"}) {
        FILETIME written = WriteTime(InstallDir() + "\\" + name);
        EXPECT_NE(0, CompareFileTime(&old, &written)) << name << " was not replaced";
    }
    EXPECT_EQ(ReadWholeFile(BuildFile("src/Quillbell.exe")), ReadWholeFile(InstalledExe()));
    EXPECT_EQ("Maildir MAPI", RegText(HKEY_LOCAL_MACHINE, MAIL_KEY, nullptr));
    EXPECT_EQ(standInClient, RegText(HKEY_LOCAL_MACHINE, OUR_CLIENT_KEY, "ReplacedDefault"))
        << "registering again keeps what the first registration replaced";
    ExpectStartupShortcutIsThePages();

    // Uninstall while Quillbell runs: it is stopped, and everything of ours goes.
    ChildProcess quillbell;
    ASSERT_TRUE(quillbell.Start(InstalledExe()));
    ASSERT_TRUE(PumpUntil([] { return FindWindowA("Quillbell", nullptr) != nullptr; }, 30000));
    ASSERT_TRUE(
        PumpUntil([] { return RegNumber(HKEY_CURRENT_USER, SETTINGS, "NumNew") == 3; }, 30000));
    RegistrySnapshot settings = SnapshotRegistry(HKEY_CURRENT_USER, USER_KEY);
    std::map<std::string, std::string> mail = SnapshotFiles(maildir);
    ASSERT_EQ(7u, mail.size()) << "three folders and four messages";

    DWORD uninstallMs = 0;
    ASSERT_TRUE(Uninstall(&uninstallMs));
    printf("silent uninstall: %lu ms\n", uninstallMs);
    EXPECT_EQ(0u, quillbell.Wait(20000));

    EXPECT_FALSE(FileExists(InstallDir()));
    EXPECT_FALSE(FileExists(ShellFolder(CSIDL_PROGRAM_FILES) + "\\Kestrune"));
    EXPECT_FALSE(FileExists(StartMenuShortcut()));
    EXPECT_FALSE(FileExists(StartupShortcut()));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, UNINSTALL_KEY));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, OUR_CLIENT_KEY));
    EXPECT_EQ(standInClient, RegText(HKEY_LOCAL_MACHINE, MAIL_KEY, nullptr))
        << "Wine's own client is back";
    EXPECT_EQ(settings, SnapshotRegistry(HKEY_CURRENT_USER, USER_KEY))
        << "the user's settings stay";
    EXPECT_EQ(mail, SnapshotFiles(maildir)) << "the Maildir is untouched";
}

TEST_F(Installer, StartupOptionFollowsTheFolderAsTheSettingsPageDoes)
{
    ASSERT_EQ(0u, Install("/STARTUP=yes"));
    ExpectStartupShortcutIsThePages();

    // Setup again without the option keeps what the folder has; "no" removes our shortcut.
    ASSERT_EQ(0u, Install());
    EXPECT_TRUE(FileExists(StartupShortcut()));
    ASSERT_EQ(0u, Install("/STARTUP=no"));
    EXPECT_FALSE(FileExists(StartupShortcut()));

    // A copy of Quillbell.exe put there by other means is not ours: the page shows it as
    // starting Quillbell and leaves it, and so do setup and the uninstaller.
    std::string copy = StartupFolder() + "\\Quillbell.exe";
    ASSERT_TRUE(WriteWholeFile(copy, "someone else's copy"));
    ASSERT_EQ(0u, Install("/STARTUP=yes"));
    EXPECT_FALSE(FileExists(StartupShortcut()));
    ASSERT_TRUE(Uninstall());
    EXPECT_EQ("someone else's copy", ReadWholeFile(copy));
    DeleteFileA(copy.c_str());
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, UNINSTALL_KEY));

    // A shortcut an earlier version left at the old place counts as the option on, moves to
    // the Startup folder with it, and goes when the option is off, as on the page.
    std::string old = OldStartupFolder() + "\\Quillbell.lnk";
    std::string programs = OldStartupFolder().substr(0, OldStartupFolder().rfind('\\'));
    CreateDirectoryA(programs.substr(0, programs.rfind('\\')).c_str(), nullptr);
    CreateDirectoryA(programs.c_str(), nullptr);
    CreateDirectoryA(OldStartupFolder().c_str(), nullptr);
    ASSERT_TRUE(WriteWholeFile(old, "an old shortcut"));
    ASSERT_EQ(0u, Install());
    EXPECT_TRUE(FileExists(StartupShortcut())) << "found at the old place: the option was on";
    EXPECT_FALSE(FileExists(old));
    ASSERT_TRUE(WriteWholeFile(old, "an old shortcut"));
    ASSERT_EQ(0u, Install("/STARTUP=no"));
    EXPECT_FALSE(FileExists(old));
    EXPECT_FALSE(FileExists(StartupShortcut()));
    ASSERT_TRUE(Uninstall());
}

TEST_F(Installer, AFileThatCannotBeReplacedFailsTheSilentSetup)
{
    ASSERT_EQ(0u, Install());
    // Another mail program has Maildir MAPI loaded: setup cannot replace it, and says so.
    HMODULE library = LoadLibraryA((InstallDir() + "\\MDMAPI32.DLL").c_str());
    ASSERT_NE(nullptr, library);
    EXPECT_EQ(4u, Install()) << "not success when a file was left as it was";
    FreeLibrary(library);
    EXPECT_EQ(0u, Install());
    ASSERT_TRUE(Uninstall());
    EXPECT_FALSE(FileExists(InstallDir()));
}

// A text value in one view of the registry (KEY_WOW64_32KEY or KEY_WOW64_64KEY), "" when missing.
std::string ViewText(REGSAM view, const char *path, const char *name)
{
    std::string text;
    return ReadViewText(view, path, name, &text) == ViewRead::Text ? text : "";
}

bool ViewKeyExists(REGSAM view, const char *path)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Run in a 64-bit prefix (run_installer_test.sh win64), where setup itself runs under WoW64.
using Installer64 = Installer;

TEST_F(Installer64, OnA64BitWindowsBothLibrariesAreInstalledEachRegisteredInItsView)
{
    BOOL wow64 = FALSE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64) && wow64) << "a 64-bit prefix";
    const std::string standIn64 = ViewText(KEY_WOW64_64KEY, MAIL_KEY, nullptr);
    ASSERT_FALSE(standIn64.empty()) << "Wine's stand-in is the default of the 64-bit view too";

    ASSERT_EQ(0u, Install());
    const std::string dll32 = InstallDir() + "\\MDMAPI32.DLL";
    const std::string dll64 = InstallDir() + "\\x64\\MDMAPI32.DLL";
    EXPECT_EQ(ReadWholeFile(BuildFile("maildir/MDMAPI32.DLL")), ReadWholeFile(dll32));
    EXPECT_EQ(ReadWholeFile(BuildFile("maildir64/MDMAPI32.DLL")), ReadWholeFile(dll64));
    EXPECT_TRUE(SameText(dll32, ViewText(KEY_WOW64_32KEY, OUR_CLIENT_KEY, "DLLPath")));
    EXPECT_EQ("", ViewText(KEY_WOW64_32KEY, OUR_CLIENT_KEY, "DLLPathEx"));
    EXPECT_TRUE(SameText(dll64, ViewText(KEY_WOW64_64KEY, OUR_CLIENT_KEY, "DLLPathEx")));
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
        EXPECT_EQ("Maildir MAPI", ViewText(view, MAIL_KEY, nullptr)) << view;

    ASSERT_TRUE(Uninstall());
    EXPECT_FALSE(FileExists(InstallDir()));
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
        EXPECT_FALSE(ViewKeyExists(view, OUR_CLIENT_KEY)) << view;
    EXPECT_EQ(standInClient, ViewText(KEY_WOW64_32KEY, MAIL_KEY, nullptr));
    EXPECT_EQ(standIn64, ViewText(KEY_WOW64_64KEY, MAIL_KEY, nullptr));
}

// A window of Quillbell's class that never exits, as a copy stuck in a long operation would.
LRESULT CALLBACK StuckProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND || message == WM_CLOSE)
        return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(Installer, ACopyThatDoesNotExitStopsTheSilentSetup)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = StuckProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "Quillbell";
    ASSERT_NE(0, RegisterClassA(&windowClass));
    HWND stuck = CreateWindowA("Quillbell", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                               windowClass.hInstance, nullptr);
    ASSERT_NE(nullptr, stuck);
    EXPECT_EQ(3u, Install()) << "setup gives up after its wait, with its own code";
    EXPECT_FALSE(FileExists(InstallDir())) << "nothing installed";
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, UNINSTALL_KEY));
    DestroyWindow(stuck);
    UnregisterClassA("Quillbell", windowClass.hInstance);
}

} // namespace
