// The About box: its texts from the version block, the operating-system line for each
// Windows family, its font created and deleted per opening, and the maker's help topic.
#include "props_fixture.h"

#include <htmlhelp.h>

#include "about/about_box.h"
#include "platform/gdi_count.h"
#include "build_paths.h"
#include "file_helpers.h"
#include "help_files.h"

namespace {

TEST(OsVersionLine, EachFamilyAsGetVersionReportsIt)
{
    // The low byte is the major version, the next byte the minor one, and the high word holds the
    // build with the top bit set outside the NT family. So 0x05650004 is 4.0 with build 0x0565 =
    // 1381, and 0x80C80A03 is 3.10 (0x0A = 10) with build 0x00C8 = 200. Version 4.10 is still
    // named Windows 95, and that family's line shows no build.
    const struct {
        DWORD version;
        const char *line;
    } cases[] = {
        {0x05650004, "Microsoft Windows NT 4.0 (Build: 1381)"},
        {0xC0000004, "Microsoft Windows 95 4.0"},
        {0xC0000A04, "Microsoft Windows 95 4.10"},
        {0x80000A03, "Microsoft Win32s 3.10 (Build: 0)"},
        {0x80C80A03, "Microsoft Win32s 3.10 (Build: 200)"},
    };
    for (const auto &c : cases) {
        char line[96];
        FormatOsVersionLine(c.version, line, sizeof line);
        EXPECT_STREQ(c.line, line);
    }
}

// Runs a probe program that opens the real box; its title and five lines.
std::vector<std::string> ProbeLines(const char *probe)
{
    std::string output = TempFolder() + probe + ".txt";
    // An output left by an earlier run must not pass for this one's when the probe fails before it
    // writes.
    DeleteFileA(output.c_str());
    std::string exe = BuildFile(std::string("tests/props/") + probe + ".exe");
    // Both paths are quoted, so a space in a folder name does not split them into several
    // arguments.
    std::string commandLine = "\"" + exe + "\" \"" + output + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return {"not started"};
    // 99 stays when the probe has not ended within 60 seconds, so the check for exit code 0 fails
    // in that case too.
    DWORD code = 99;
    if (WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    EXPECT_EQ(0u, code) << probe;
    std::vector<std::string> lines;
    std::string text = ReadWholeFile(output), line;
    // A line counts once its newline is read. Empty lines are kept, so an empty control text does
    // not shift the index of the lines after it.
    for (char ch : text) {
        if (ch == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += ch;
        }
    }
    DeleteFileA(output.c_str());
    return lines;
}

// The real box in a program of its own, under the Windows version Wine reports to it.
TEST(OsVersionLine, ShownForTheRunningWindows)
{
    // Wine looks up a version per program name under this key, so the setting reaches the probe
    // and leaves the test program's own version alone.
    const char appDefaults[] = "Software\\Wine\\AppDefaults\\about_probe.exe";
    const struct {
        const char *version, *line;
    } cases[] = {
        {"nt40", "Microsoft Windows NT 4.0 (Build: 1381)"},
        {"win95", "Microsoft Windows 95 4.0"},
        {"win98", "Microsoft Windows 95 4.10"},
        {"win31", "Microsoft Win32s 3.10 (Build: 0)"},
    };
    for (const auto &c : cases) {
        WriteRawValue(HKEY_CURRENT_USER, appDefaults, "Version", REG_SZ, c.version,
                      static_cast<DWORD>(strlen(c.version) + 1));
        // Each version needs a new process, since the probe asks for the version of the process it
        // runs in. Index 0 is the title and 1 to 5 are the controls, with the operating-system
        // line at 5.
        std::vector<std::string> lines = ProbeLines("about_probe");
        ASSERT_EQ(6u, lines.size()) << c.version;
        EXPECT_EQ("About Quillbell", lines[0]);
        EXPECT_EQ(c.line, lines[5]) << c.version;
    }
    DeleteRegTree(HKEY_CURRENT_USER, appDefaults);
}

// Missing or empty items say "Error" with the last error code; no version block at all leaves
// the item names and the title "About". The operating-system line is shown either way.
TEST(AboutBoxItems, MissingItemsAndAMissingVersionBlock)
{
    char os[96];
    // No version is written for the two probes used here, so the line this process works out is
    // the one expected from them.
    FormatOsVersionLine(GetVersion(), os, sizeof os);
    std::vector<std::string> partial = ProbeLines("about_partial_probe");
    ASSERT_EQ(6u, partial.size());
    EXPECT_EQ("About ", partial[0]) << "no ProductName: nothing after \"About \"";
    // A search from the end limited to position 0 finds the text only at the very start. "Error "
    // has 6 characters, so a longer string has something after it.
    EXPECT_EQ(0u, partial[1].rfind("Error ", 0)) << partial[1];
    EXPECT_GT(partial[1].size(), 6u) << "with the code";
    EXPECT_EQ(0u, partial[2].rfind("Error ", 0)) << "an empty item: " << partial[2];
    EXPECT_EQ("9.9.9", partial[3]);
    EXPECT_EQ("Legal", partial[4]);
    EXPECT_EQ(os, partial[5]) << "also over an item named OSVERSION";

    std::vector<std::string> bare = ProbeLines("about_bare_probe");
    EXPECT_EQ((std::vector<std::string>{"About", "CompanyName", "FileDescription", "ProductVersion",
                                        "LegalCopyright", os}),
              bare);
}

class AboutBoxTest : public PropsTest {};

TEST_F(AboutBoxTest, ShowsTheVersionItemsAndOwnsAFontWhileOpen)
{
    HelpFilesBeside help({"Quillbell.chm"});
    std::vector<HFONT> fonts;
    const LONG gdiBefore = GdiObjectsHeld;
    // The first opening is closed with OK and the second with Cancel, and the dialog has to return
    // 1 for both. Two rounds also show a font that is made once and not again.
    for (int opening = 0; opening < 2; ++opening) {
        // -1 is no possible count, so a handler that did not run shows up in the comparison below.
        LONG gdiOpen = -1;
        std::string title, company, description, version, copyright, os, running;
        HFONT labelFont = nullptr;
        // The handler runs while the modal box is open and copies out what it reads, because the
        // controls are gone by the time DialogBoxParamA returns.
        script.On("About Quillbell", [&](HWND box) {
            title = CaptionOf(box);
            company = TextOf(box, IDC_ABOUT_COMPANYNAME);
            description = TextOf(box, IDC_ABOUT_FILEDESCRIPTION);
            version = TextOf(box, IDC_ABOUT_PRODUCTVERSION);
            copyright = TextOf(box, IDC_ABOUT_LEGALCOPYRIGHT);
            os = TextOf(box, IDC_ABOUT_OSVERSION);
            running = TextOf(box, IDC_ABOUT_RUNNINGON);
            labelFont = reinterpret_cast<HFONT>(
                SendDlgItemMessageA(box, IDC_ABOUT_COMPANYNAME, WM_GETFONT, 0, 0));
            fonts.push_back(reinterpret_cast<HFONT>(
                SendDlgItemMessageA(box, IDC_ABOUT_OSVERSION, WM_GETFONT, 0, 0)));
            EXPECT_EQ(box, AboutBox);
            gdiOpen = GdiObjectsHeld;
            EXPECT_TRUE(IsWindowVisible(box));
            if (opening == 0) {
                // Clicked in the first round only, which is why a single help call is expected
                // after both.
                SendMessageA(GetDlgItem(box, IDC_ABOUT_MAKER), BM_CLICK, 0, 0);
                EXPECT_TRUE(IsWindow(box)) << "the box stays open";
            }
            // Posted, not sent, so the box closes after this handler has returned.
            PostMessageA(box, WM_COMMAND, opening == 0 ? IDOK : IDCANCEL, 0);
        });
        EXPECT_EQ(1, DialogBoxParamA(InstanceHandle, IDD_ABOUTBOX_NAME, owner, AboutBoxProc, 0));
        EXPECT_EQ("About Quillbell", title);
        EXPECT_EQ("Kestrune, Inc.", company);
        EXPECT_EQ("Quillbell - Windows 95 MAPI version", description);
        EXPECT_EQ("1.0.8", version);
        EXPECT_EQ("Copyright \xA9 1996-2026 Kestrune, Inc.", copyright);
        char line[96];
        FormatOsVersionLine(GetVersion(), line, sizeof line);
        EXPECT_EQ(line, os);
        EXPECT_EQ("Running on:", running);
        ASSERT_EQ(static_cast<size_t>(opening + 1), fonts.size());
        EXPECT_NE(nullptr, fonts.back());
        EXPECT_EQ(fonts.back(), labelFont);
        EXPECT_EQ(nullptr, AboutBox);
        // GetObjectType gives 0 for a handle that no longer names a GDI object.
        EXPECT_EQ(0u, GetObjectType(fonts.back())) << "the font was deleted with the box";
        EXPECT_EQ(gdiBefore + 1, gdiOpen) << "the font, counted while the box is open";
        EXPECT_EQ(gdiBefore, GdiObjectsHeld) << "and no longer once it is deleted";
    }
    LOGFONTA font = {};
    ASSERT_EQ(0, GetObjectA(fonts[0], sizeof font, &font)) << "gone";
    ASSERT_EQ(1, recorder.Count("HtmlHelpA")) << "the button opens the topic about the maker";
    EXPECT_EQ(HelpFilesBeside::PathOf("Quillbell.chm"), recorder.calls[0].verb);
    EXPECT_EQ(static_cast<UINT>(HH_HELP_CONTEXT), recorder.calls[0].number);
    EXPECT_EQ(15u, recorder.calls[0].data);
}

// The icon's menu still works while the box is open: a second About command brings the open
// box to the front and opens no other, and the box's font lives as long as the box.
TEST_F(AboutBoxTest, ASecondAboutCommandBringsTheOpenBoxToTheFront)
{
    int boxesOpen = -1;
    HWND front = nullptr, box = nullptr;
    HFONT font = nullptr;
    bool fontAliveAfterSecond = false;
    script.On("About Quillbell", [&](HWND opened) {
        box = opened;
        font = reinterpret_cast<HFONT>(
            SendDlgItemMessageA(box, IDC_ABOUT_OSVERSION, WM_GETFONT, 0, 0));
        // The owner is put in front first; otherwise the box would be there already and the later
        // check would prove nothing.
        SetForegroundWindow(owner);
        ShowAboutBox(owner); // returns at once
        PumpPending();
        boxesOpen = 0;
        // Each search goes on behind the window found last, so a second box with the same title
        // would be counted too.
        for (HWND w = FindWindowA(nullptr, "About Quillbell"); w != nullptr;
             w = FindWindowExA(nullptr, w, nullptr, "About Quillbell"))
            ++boxesOpen;
        front = GetForegroundWindow();
        fontAliveAfterSecond = GetObjectType(font) == OBJ_FONT;
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    // Should a second box open all the same, it is closed again, so the test ends.
    script.On("About Quillbell", [&](HWND second) { PostMessageA(second, WM_COMMAND, IDOK, 0); });
    ShowAboutBox(owner);
    // One run means that the spare handler above was not needed.
    EXPECT_EQ(1, script.runs);
    EXPECT_EQ(1, boxesOpen);
    EXPECT_EQ(box, front);
    EXPECT_TRUE(fontAliveAfterSecond);
    EXPECT_EQ(0u, GetObjectType(font)) << "deleted with its box";
    EXPECT_EQ(nullptr, AboutBox);
}

} // namespace
