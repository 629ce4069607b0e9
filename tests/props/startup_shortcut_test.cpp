// The Startup entry: its paths, the shortcut made through the shell-link object, and the
// "Load on Windows Startup" box following what the folder holds.
#include "props_fixture.h"

#include <objbase.h>
#include <shlobj.h>

#include "file_helpers.h"
#include "props/startup_shortcut.h"

namespace {

// Checks where the Startup entry goes, how its shortcut is written and how the sheet's box follows
// the files. The path tests compare composed paths with fixed text and with the folders of the
// running Windows. The fixture works out four files, a shortcut and a program copy in both the
// present and the old folder, and deletes them before and after its tests, so a test begins with
// no entry. Its tests then put files in place, open the sheet, press OK and look at the disk.
TEST(StartupPaths, TheOldPlaceComposedFromTheWindowsDirectoryAndTheProgramsName)
{
    // The second row covers a Windows directory that is a drive root: "C:\" already ends in a
    // backslash, so none is added before "Start Menu".
    const struct {
        const char *windows, *exe, *shortcut, *copy;
    } cases[] = {
        {"C:\\WINDOWS", "D:\\Tools\\Quillbell.exe",
         "C:\\WINDOWS\\Start Menu\\Programs\\StartUp\\Quillbell.lnk",
         "C:\\WINDOWS\\Start Menu\\Programs\\StartUp\\Quillbell.exe"},
        {"C:\\", "D:\\Tools\\Quillbell.exe", "C:\\Start Menu\\Programs\\StartUp\\Quillbell.lnk",
         "C:\\Start Menu\\Programs\\StartUp\\Quillbell.exe"},
        {"C:\\WINDOWS", "C:\\qb.exe", "C:\\WINDOWS\\Start Menu\\Programs\\StartUp\\qb.lnk",
         "C:\\WINDOWS\\Start Menu\\Programs\\StartUp\\qb.exe"},
    };
    for (const auto &c : cases) {
        char folder[STARTUP_PATH_SIZE], path[STARTUP_PATH_SIZE];
        EXPECT_TRUE(ComposeOldStartupFolderPath(c.windows, folder));
        EXPECT_TRUE(ComposeStartupEntryPath(folder, c.exe, ".lnk", path));
        EXPECT_STREQ(c.shortcut, path);
        // With no extension given the program's file name is kept whole, so Quillbell.exe stays
        // Quillbell.exe, where ".lnk" made it Quillbell.lnk.
        EXPECT_TRUE(ComposeStartupEntryPath(folder, c.exe, nullptr, path));
        EXPECT_STREQ(c.copy, path);
    }
    // A path that would not fit is no path: the Startup entry is left alone.
    std::string deep = "C:\\" + std::string(240, 'w');
    // The buffer starts as "x" so that the empty string expected below proves the failing call
    // cleared it.
    char path[STARTUP_PATH_SIZE] = "x";
    EXPECT_FALSE(ComposeOldStartupFolderPath(deep.c_str(), path));
    EXPECT_STREQ("", path);
    // The folder has 243 + 12 = 255 characters, and the 13 of "Quillbell.lnk" bring the path to
    // 268. Here it is the file name that makes it too long, not the folder.
    std::string deepFolder = deep + "\\Start Menu\\";
    path[0] = 'x';
    EXPECT_FALSE(ComposeStartupEntryPath(deepFolder.c_str(), "C:\\Quillbell.exe", ".lnk", path));
    EXPECT_STREQ("", path);

    char folder[STARTUP_PATH_SIZE], windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    ASSERT_TRUE(OldStartupFolderPath(folder));
    // The folder comes back with its closing backslash, so a file name can be appended directly.
    EXPECT_EQ(std::string(windows) + "\\Start Menu\\Programs\\StartUp\\", folder);
}

// The shortcut goes where the running Windows looks at logon: the user's Startup folder.
TEST(StartupPaths, TheShortcutGoesIntoTheStartupFolderOfTheRunningWindows)
{
    char shell[MAX_PATH] = "";
    ASSERT_TRUE(
        SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_STARTUP, nullptr, SHGFP_TYPE_CURRENT, shell)));
    char folder[STARTUP_PATH_SIZE], shortcut[STARTUP_PATH_SIZE];
    ASSERT_TRUE(StartupFolderPath(folder));
    EXPECT_EQ(std::string(shell) + "\\", folder);
    ASSERT_TRUE(StartupShortcutPath(shortcut));
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    // The entry is named after the running program, here the test itself. Cutting at the last
    // backslash and then at the last dot turns "D:\out\a.b.exe" into "a.b".
    std::string name = exe;
    name = name.substr(name.rfind('\\') + 1);
    name = name.substr(0, name.rfind('.'));
    EXPECT_EQ(std::string(shell) + "\\" + name + ".lnk", shortcut);
}

class StartupShortcutTest : public PropsTest {
protected:
    void SetUp() override
    {
        PropsTest::SetUp();
        lstrcpynA(AppSettings.MailPath, ThisProgram().c_str(), MAILPATH_SIZE);
        char windows[MAX_PATH];
        GetWindowsDirectoryA(windows, MAX_PATH);
        // CreateDirectoryA makes one level at a time, so the parents come first. The results are
        // ignored because the call also fails when the folder already exists.
        CreateDirectoryA((std::string(windows) + "\\Start Menu").c_str(), nullptr);
        CreateDirectoryA((std::string(windows) + "\\Start Menu\\Programs").c_str(), nullptr);
        CreateDirectoryA((std::string(windows) + "\\Start Menu\\Programs\\StartUp").c_str(),
                         nullptr);
        ASSERT_TRUE(StartupShortcutPath(shortcut));
        ASSERT_TRUE(StartupCopyPath(copy));
        char old[STARTUP_PATH_SIZE];
        ASSERT_TRUE(OldStartupFolderPath(old));
        // The old entries carry the same file names as the present ones, so only the part after
        // the last backslash is taken and joined to the old folder.
        std::string name = std::string(shortcut).substr(std::string(shortcut).rfind('\\') + 1);
        oldShortcut = old + name;
        oldCopy = old + std::string(copy).substr(std::string(copy).rfind('\\') + 1);
        DeleteEntries();
    }
    void TearDown() override
    {
        DeleteEntries();
        PropsTest::TearDown();
    }

    // Opens the sheet, reads the box, sets it as asked (unless -1) and presses OK.
    void OkWithStartupBox(int wanted, bool *shownChecked, bool *shownEnabled)
    {
        // The box is read before it is changed, so the caller gets what the sheet found on
        // opening, not what was asked for.
        RunSheet([&](HWND sheet) {
            HWND page = CurrentPage(sheet);
            *shownChecked = IsChecked(page, IDC_DEFAULT_STARTUP);
            *shownEnabled = IsEnabled(page, IDC_DEFAULT_STARTUP);
            if (wanted >= 0)
                SetChecked(page, IDC_DEFAULT_STARTUP, wanted != 0);
            PressOk(sheet);
        });
    }

    // Any failure to read the attributes counts as absent, and a folder of that name would count
    // as present.
    static bool Exists(const char *path)
    {
        return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
    }
    // These are the real Startup folders of the account running the tests. Files that are not
    // there make DeleteFileA fail, which does not matter here.
    void DeleteEntries() const
    {
        DeleteFileA(shortcut);
        DeleteFileA(copy);
        DeleteFileA(oldShortcut.c_str());
        DeleteFileA(oldCopy.c_str());
    }

    char shortcut[STARTUP_PATH_SIZE] = "";
    char copy[STARTUP_PATH_SIZE] = "";
    std::string oldShortcut, oldCopy; // where earlier versions put them
};

// Reads a shell link back through the same shell object.
bool ReadLink(const char *path, std::string *target, std::string *description)
{
    // Both interfaces are released before the CoUninitialize at the end, as COM requires. On
    // failure the two output strings keep their old values.
    CoInitialize(nullptr);
    IShellLinkA *link = nullptr;
    bool ok = false;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void **>(&link)))) {
        IPersistFile *file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)))) {
            WCHAR wide[MAX_PATH];
            MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH);
            if (SUCCEEDED(file->Load(wide, STGM_READ))) {
                char text[MAX_PATH] = "";
                link->GetPath(text, MAX_PATH, nullptr, 0);
                *target = text;
                // Cleared so that a failed GetDescription gives an empty text rather than the
                // target path again.
                text[0] = '\0';
                link->GetDescription(text, MAX_PATH);
                *description = text;
                ok = true;
            }
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return ok;
}

TEST_F(StartupShortcutTest, CreatedRemovedAndLeftAlone)
{
    // Both flags start as the opposite of what is expected, so a script that never ran cannot
    // pass.
    bool checked = true, enabled = false;
    OkWithStartupBox(1, &checked, &enabled);
    EXPECT_FALSE(checked) << "nothing found";
    EXPECT_TRUE(enabled);
    ASSERT_TRUE(Exists(shortcut)) << "ticked with nothing there: created on OK";
    std::string target, description;
    ASSERT_TRUE(ReadLink(shortcut, &target, &description));
    // Compared without regard to case, as Windows paths are.
    EXPECT_EQ(0, lstrcmpiA(ThisProgram().c_str(), target.c_str())) << target;
    EXPECT_EQ("Quillbell", description);

    OkWithStartupBox(-1, &checked, &enabled);
    EXPECT_TRUE(checked) << "found";
    EXPECT_TRUE(Exists(shortcut)) << "left as it was: nothing done";

    OkWithStartupBox(0, &checked, &enabled);
    EXPECT_FALSE(Exists(shortcut)) << "unticked when found: deleted on OK";
    EXPECT_TRUE(boxes.boxes.empty());

    // Creating over an existing file replaces it.
    WriteWholeFile(shortcut, "not a link");
    EXPECT_TRUE(SUCCEEDED(CreateStartupShortcut(ThisProgram().c_str(), shortcut, "Quillbell")));
    // Plain text does not load as a shell link, so a successful read shows the file was replaced.
    EXPECT_TRUE(ReadLink(shortcut, &target, &description));
}

TEST_F(StartupShortcutTest, ForeignCopyIsToldAndLeftAlone)
{
    ASSERT_TRUE(CopyFileA(ThisProgram().c_str(), copy, FALSE));
    bool checked = false, enabled = true;
    // Kept for comparison after the sheet has closed; only the handle's value is used then.
    HWND sheetWindow = nullptr;
    RunSheet([&](HWND sheet) {
        sheetWindow = sheet;
        HWND page = CurrentPage(sheet);
        checked = IsChecked(page, IDC_DEFAULT_STARTUP);
        enabled = IsEnabled(page, IDC_DEFAULT_STARTUP);
        PressOk(sheet);
    });
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ(
        "Found a copy of Quillbell.exe in startup folder that was not put there by this program.",
        boxes.boxes[0].text);
    EXPECT_EQ("Quillbell", boxes.boxes[0].caption);
    EXPECT_EQ(static_cast<UINT>(MB_ICONASTERISK), boxes.boxes[0].icon);
    EXPECT_EQ(sheetWindow, boxes.boxes[0].owner) << "owned by the page, so by its sheet";
    // The box is ticked because something is there, but disabled, so the user cannot ask for the
    // foreign copy to be removed.
    EXPECT_TRUE(checked);
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(Exists(copy));
    EXPECT_FALSE(Exists(shortcut)) << "OK creates nothing";

    // With the shortcut there too, only the shortcut is seen: no message.
    ASSERT_TRUE(SUCCEEDED(CreateStartupShortcut(ThisProgram().c_str(), shortcut, "Quillbell")));
    StartupEntry entry = ProbeStartupEntry(owner);
    EXPECT_TRUE(entry.present);
    EXPECT_FALSE(entry.foreignCopy);
    // Still the one message from the sheet above; the recorder was not emptied in between.
    EXPECT_EQ(1u, boxes.boxes.size());
}

// A shortcut that an earlier version left at the old place is found (the box shows ticked) and
// removed when the box is cleared; a tick then makes the shortcut in the Startup folder.
TEST_F(StartupShortcutTest, AnEntryAtTheOldPlaceIsFoundAndRemoved)
{
    // If both places were the same folder, the checks below could not tell them apart.
    ASSERT_STRNE(shortcut, oldShortcut.c_str()) << "the two places differ in this Windows";
    ASSERT_TRUE(
        SUCCEEDED(CreateStartupShortcut(ThisProgram().c_str(), oldShortcut.c_str(), "Quillbell")));
    bool checked = false, enabled = false;
    OkWithStartupBox(-1, &checked, &enabled);
    EXPECT_TRUE(checked) << "found at the old place";
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(Exists(oldShortcut.c_str())) << "left as it was";
    EXPECT_FALSE(Exists(shortcut));

    OkWithStartupBox(0, &checked, &enabled);
    EXPECT_FALSE(Exists(oldShortcut.c_str())) << "cleared: removed from the old place";
    // Nothing is left at either place by now, so the sheet opens with the box clear before it is
    // ticked.
    OkWithStartupBox(1, &checked, &enabled);
    EXPECT_FALSE(checked);
    EXPECT_TRUE(Exists(shortcut)) << "ticked: made in the Startup folder";
    EXPECT_FALSE(Exists(oldShortcut.c_str()));

    // A copy of the program at the old place is told, as one in the Startup folder is.
    DeleteFileA(shortcut);
    // The new shortcut had to go first, since a shortcut that is found hides a copy.
    ASSERT_TRUE(CopyFileA(ThisProgram().c_str(), oldCopy.c_str(), FALSE));
    StartupEntry entry = ProbeStartupEntry(owner);
    EXPECT_TRUE(entry.present);
    EXPECT_TRUE(entry.foreignCopy);
    // The first message of this test: the three sheets above raised none.
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ(
        "Found a copy of Quillbell.exe in startup folder that was not put there by this program.",
        boxes.boxes[0].text);
}

} // namespace
