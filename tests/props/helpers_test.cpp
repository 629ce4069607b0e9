// The dialog helpers: centring inside the work area, the filter texts, the existence test and
// the file chooser with what it leaves in the field.
#include "props_fixture.h"

#include "platform/dialog_helpers.h"

#include "file_helpers.h"

namespace {

// Takes a size instead of the right and bottom edges: Rect(100, 100, 300, 200) reaches to 400 and
// 300.
RECT Rect(LONG left, LONG top, LONG width, LONG height)
{
    return RECT{left, top, left + width, top + height};
}

// The position is reference + (reference size - window size) / 2 on each axis, then pulled back
// into the work area. The first case gives x = 100 + (300 - 100) / 2 = 200 and y = 100 + (200 -
// 50) / 2 = 175. With a difference of -5, 10 - 2 = 8, where rounding down would give 7.
TEST(CenterWindow, CentresInsideTheWorkArea)
{
    // The limits for the clamped cases. A window 200 wide that would start at 750 ends past 800
    // and moves to 600. For one 900 wide only one edge is corrected: a start of -400 becomes 0,
    // while 150 would end at 1050 and becomes 800 - 900 = -100, which is not then raised to 0.
    const RECT work = Rect(0, 0, 800, 600);
    const struct {
        const char *what;
        RECT window, reference;
        LONG x, y;
    } cases[] = {
        {"centred", Rect(0, 0, 100, 50), Rect(100, 100, 300, 200), 200, 175},
        {"difference 5 truncates to 2", Rect(0, 0, 100, 100), Rect(10, 10, 105, 105), 12, 12},
        {"difference -5 truncates to -2", Rect(0, 0, 105, 105), Rect(10, 10, 100, 100), 8, 8},
        {"reference off the right edge", Rect(0, 0, 200, 100), Rect(750, 100, 200, 100), 600, 100},
        {"reference above the top", Rect(0, 0, 200, 100), Rect(100, -300, 200, 100), 100, 0},
        {"reference off the left and bottom", Rect(0, 0, 200, 100), Rect(-300, 580, 100, 100), 0,
         500},
        {"wider than the work area, centre left of it", Rect(0, 0, 900, 100), Rect(0, 0, 100, 100),
         0, 0},
        {"wider than the work area, centre inside", Rect(0, 0, 900, 100), Rect(400, 0, 400, 100),
         -100, 0},
    };
    for (const auto &c : cases) {
        POINT at = CenteredPosition(c.window, c.reference, work);
        EXPECT_EQ(c.x, at.x) << c.what;
        EXPECT_EQ(c.y, at.y) << c.what;
    }
}

TEST(CenterWindow, MovesARealWindowKeepingItsSize)
{
    RECT work = {};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    // Placed relative to the work area, whose origin is not 0,0 when a taskbar lies at the top or
    // left. A plain WS_POPUP window has no frame, so its size is exactly the one asked for.
    HWND reference = CreateWindowA("STATIC", "", WS_POPUP, work.left + 100, work.top + 100, 300,
                                   200, nullptr, nullptr, nullptr, nullptr);
    HWND window =
        CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 101, 51, nullptr, nullptr, nullptr, nullptr);
    CenterWindow(window, reference);
    RECT r = {};
    GetWindowRect(window, &r);
    EXPECT_EQ(work.left + 100 + 99, r.left); // (300 - 101) / 2 = 99
    EXPECT_EQ(work.top + 100 + 74, r.top);   // (200 - 51) / 2 = 74
    EXPECT_EQ(101, r.right - r.left);
    EXPECT_EQ(51, r.bottom - r.top);
    DestroyWindow(window);
    DestroyWindow(reference);
}

// Splits a list of NUL-terminated strings that ends with an empty one. The step of strlen + 1
// passes over each terminator; standing on a second NUL ends the loop.
std::vector<std::string> Parts(const char *filter)
{
    std::vector<std::string> parts;
    for (const char *p = filter; *p; p += strlen(p) + 1)
        parts.push_back(p);
    return parts;
}

TEST(FilterText, BarsBecomeTheSeparatorsOfTheList)
{
    // This is a plain TEST without the PropsTest fixture, so it sets the module for the string
    // resources itself.
    InstanceHandle = GetModuleHandleA(nullptr);
    char filter[100];
    // Filled with a non-zero byte, so that the two NULs checked below must have been written by
    // LoadFilterText.
    memset(filter, 'x', sizeof filter);
    LoadFilterText(IDS_FILTER_MAILPROGRAM, filter, 100);
    EXPECT_EQ((std::vector<std::string>{"Programs", "*.exe;*.com;*.bat;*.cmd", "All Files", "*.*"}),
              Parts(filter));
    // "Programs" takes 8 + 1 bytes, the patterns 23 + 1, "All Files" 9 + 1 and "*.*" 3 + 1, 47 in
    // all. Byte 46 ends the last part and byte 47 ends the list.
    size_t end = 9 + 24 + 10 + 4; // past the four parts and their NULs
    EXPECT_EQ('\0', filter[end - 1]);
    EXPECT_EQ('\0', filter[end]) << "ended by two NULs";

    char media[256];
    LoadFilterText(IDS_FILTER_MEDIA, media, 256);
    std::vector<std::string> parts = Parts(media);
    // Five pairs: the even indexes are the names a user sees, the odd ones their patterns.
    ASSERT_EQ(10u, parts.size());
    EXPECT_EQ("Common Files (*.avi;*.bmp;*.exe;*.scr;*.wav)", parts[0]);
    EXPECT_EQ("Media Files (*.avi;*.wav)", parts[2]);
    EXPECT_EQ("Pictures", parts[4]);
    EXPECT_EQ("*.bmp;*.wmf;*.jpg;*.tif", parts[5]);
    EXPECT_EQ("Programs", parts[6]);
    EXPECT_EQ("All Files", parts[8]);
}

TEST(FileExistsTest, FindsFilesAndNothingElse)
{
    EXPECT_FALSE(FileExists(""));
    EXPECT_TRUE(FileExists(ThisProgram().c_str()));
    EXPECT_FALSE(FileExists("Z:\\no\\such\\file.exe"));
    // Past the 128 characters OpenFile takes, and within MAX_PATH wherever the build tree lies.
    std::string dir = TempFolder() + std::string(100, 'd');
    // The result is not checked, so a folder left behind by an earlier run does no harm.
    CreateDirectoryA(dir.c_str(), nullptr);
    std::string file = dir + "\\" + std::string(60, 'f') + ".exe";
    // The part after the temp folder has 100 + 1 + 60 + 4 = 165 characters, already above 128. To
    // stay below 260, the temp folder may have at most 94.
    ASSERT_GT(file.size(), static_cast<size_t>(OFS_MAXPATHNAME));
    ASSERT_LT(file.size(), static_cast<size_t>(MAX_PATH));
    HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    // The file was opened without sharing, so until this handle is closed other attempts to open
    // it fail.
    CloseHandle(h);
    EXPECT_TRUE(FileExists(file.c_str()));
    DeleteFileA(file.c_str());
    EXPECT_FALSE(FileExists(file.c_str()));
    // Removes only an empty folder, so the file has to be deleted first.
    RemoveDirectoryA(dir.c_str());
}

// The file chooser, as a user answers it: the filename box filled and Open pressed.
class ChooserTest : public PropsTest {
protected:
    // Handles no message, so the dialog is just the template with its fields and none of the
    // page's own code runs.
    static INT_PTR CALLBACK NoHandling(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

    // Browses from a field holding start and answers the chooser with typed; the field after.
    std::string BrowseWith(const std::string &start, const std::string &typed)
    {
        std::string field;
        HWND dialog = CreateDialogParamA(InstanceHandle, MAKEINTRESOURCEA(IDD_DEFAULTSETTINGS),
                                         owner, NoHandling, 0);
        EXPECT_NE(nullptr, dialog);
        SetText(dialog, IDC_DEFAULT_MAILPATH, start);
        // Registered before browsing, because BrowseIntoField does not return until the chooser is
        // closed.
        script.On("Find Mail Program", [&](HWND chooser) {
            // The filename box has one of these two IDs, depending on the form of the chooser.
            // Setting the text of a control that does not exist simply fails, so both are tried.
            SetDlgItemTextA(chooser, 0x47C /* cmb13 */, typed.c_str());
            SetDlgItemTextA(chooser, 0x480 /* edt1 */, typed.c_str());
            SendMessageA(chooser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(chooser, IDOK)));
        });
        BrowseIntoField(dialog, IDC_DEFAULT_MAILPATH, IDS_FILTER_MAILPROGRAM, 100,
                        "Find Mail Program");
        // Read before the dialog, and the field with it, is destroyed.
        field = TextOf(dialog, IDC_DEFAULT_MAILPATH);
        DestroyWindow(dialog);
        return field;
    }
};

TEST_F(ChooserTest, ChosenPathReachesTheFieldAndATooLongOneLeavesIt)
{
    std::string chosen = "Z:\\tmp\\mail.exe";
    EXPECT_EQ(chosen, BrowseWith("C:\\old.exe", chosen));
    // Longer than the 255 characters the chooser is told of, within the platform's path limit.
    std::string tooLong = "Z:\\" + std::string(251, 'x') + ".exe";
    EXPECT_EQ("C:\\old.exe", BrowseWith("C:\\old.exe", tooLong)) << "the field is left as it was";
    EXPECT_TRUE(boxes.boxes.empty());
}

} // namespace
