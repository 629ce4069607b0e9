/*
 * Checks the popup menu behind the tray icon: its entries as the resource holds them, then the
 * grey and default marks it carries once a right click has opened it. ReadMenu turns a menu into
 * plain structs for both purposes. An open menu runs its own message loop inside the click, so the
 * tests start a timer first; its callback copies the popup into TrackedMenu and closes it, and
 * only then does the click return and the checking begin.
 */
#include "app_fixture.h"

#include <vector>

#include "app/contextmenu.h"

namespace {

// A separator is kept with id 0, which is how the tests tell it from a command.
struct MenuItem {
    UINT id;
    std::string text;
    bool grey;
    bool isDefault;
};

// Reads by position, so an index in the result is the place in the menu, separators included. When
// GetMenuItemCount fails with -1 the loop does not run and the result is empty.
std::vector<MenuItem> ReadMenu(HMENU popup)
{
    std::vector<MenuItem> items;
    int n = GetMenuItemCount(popup);
    for (int i = 0; i < n; ++i) {
        char text[64] = "";
        MENUITEMINFOA info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_STRING;
        info.dwTypeData = text;
        // The call overwrites cch with the length of the text, so the struct is built anew for
        // every item.
        info.cch = sizeof text;
        GetMenuItemInfoA(popup, i, TRUE, &info);
        items.push_back({(info.fType & MFT_SEPARATOR) ? 0u : info.wID, text,
                         (info.fState & MFS_GRAYED) != 0, (info.fState & MFS_DEFAULT) != 0});
    }
    return items;
}

// Global because a timer callback takes no argument of the test's own.
std::vector<MenuItem> TrackedMenu;

// Reads the open popup back and closes it, as a user would by clicking elsewhere.
void CALLBACK CloseMenu(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND menuWindow = FindWindowA("#32768", nullptr);
    // With no menu up yet the timer is left running, and the next tick 20 ms later looks again.
    if (menuWindow == nullptr)
        return;
    // The timer belongs to no window, so the id handed to the callback names it. Left alive it
    // would go on firing into the next case.
    KillTimer(nullptr, timer);
    HMENU popup = reinterpret_cast<HMENU>(SendMessageA(menuWindow, MN_GETHMENU, 0, 0));
    TrackedMenu = ReadMenu(popup);
    EndMenu();
}

TEST_F(MainWindowTest, ContextMenuOffersEveryCommandInOrder)
{
    HMENU menu = LoadMenuA(InstanceHandle, MAKEINTRESOURCEA(103));
    ASSERT_NE(nullptr, menu);
    std::vector<MenuItem> items = ReadMenu(GetSubMenu(menu, 0));
    // Destroying the menu destroys its submenus too, so the items are copied out first.
    DestroyMenu(menu);
    const std::vector<std::pair<UINT, std::string>> expected = {{40001, "&Run Mail Program"},
                                                                {40002, "&Send Mail..."},
                                                                {40003, "&Envelope Information..."},
                                                                {0, ""},
                                                                {40004, "&Check Now"},
                                                                {40007, "&Notify Again"},
                                                                {0, ""},
                                                                {40005, "&Properties..."},
                                                                {0, ""},
                                                                {304, "&Help Topics..."},
                                                                {303, "&About Quillbell..."},
                                                                {106, "E&xit"}};
    ASSERT_EQ(expected.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(expected[i].first, items[i].id) << i;
        EXPECT_EQ(expected[i].second, items[i].text) << i;
        if (items[i].id != 0) { // separators always read as grey
            EXPECT_FALSE(items[i].grey) << "all items are enabled in the resource";
        }
    }
}

TEST_F(MainWindowTest, RightClickAcknowledgesThenOpensTheMenuWithItsState)
{
    struct {
        LONG numNew, envelopeOpening, propertiesOpen;
        const char *mailPath;
    } cases[] = {
        {2, 0, 0, "mail.exe"},
        {0, 0, 1, ""},
        {3, 1, 0, "mail.exe"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "new " << c.numNew << " opening " << c.envelopeOpening);
        NumNew = c.numNew;
        EnvelopeOpening = c.envelopeOpening;
        PropertiesOpen = c.propertiesOpen;
        lstrcpyA(AppSettings.MailPath, c.mailPath);
        Acknowledged = 0;
        Blinking = c.numNew > 0;
        ForgetTrayIcon(); // each case starts from a shell whose picture is not known
        recorder.tray.clear();
        TrackedMenu.clear();
        // Must come before the click, which does not return until something closes the menu.
        SetTimer(nullptr, 0, 20, CloseMenu);
        Mouse(WM_RBUTTONDOWN);

        if (c.numNew > 0) {
            ASSERT_EQ(1u, recorder.tray.size()) << "the blink stops before the menu opens";
            EXPECT_EQ(AlertIcon, LastTray().icon);
            EXPECT_EQ(1, Acknowledged);
            EXPECT_EQ(0, Blinking);
        } else {
            EXPECT_TRUE(recorder.tray.empty());
        }
        ASSERT_EQ(12u, TrackedMenu.size());
        // With 3 new and the envelope already opening this is false, so both envelope commands are
        // grey; with 2 new and none opening both are enabled.
        bool envelope = c.numNew > 0 && !c.envelopeOpening;
        EXPECT_EQ(!envelope, TrackedMenu[2].grey); // Envelope Information
        EXPECT_EQ(!envelope, TrackedMenu[5].grey); // Notify Again
        EXPECT_EQ(c.propertiesOpen != 0, TrackedMenu[7].grey);
        EXPECT_EQ(c.mailPath[0] == '\0', TrackedMenu[0].grey);
        EXPECT_TRUE(TrackedMenu[0].isDefault) << "Run Mail is the default, grey or not";
        EXPECT_FALSE(TrackedMenu[4].grey);
        EXPECT_FALSE(TrackedMenu[11].grey);
    }
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, window, WM_COMMAND, WM_COMMAND, PM_REMOVE))
        << "closing the menu without a choice sends no command";
}

TEST_F(MainWindowTest, RightClickOnAcknowledgedMailLeavesTheIcon)
{
    NumNew = 2;
    Acknowledged = 1;
    // Nothing is left to acknowledge, but the menu still opens and needs closing.
    SetTimer(nullptr, 0, 20, CloseMenu);
    Mouse(WM_RBUTTONDOWN);
    EXPECT_TRUE(recorder.tray.empty());
}

} // namespace
