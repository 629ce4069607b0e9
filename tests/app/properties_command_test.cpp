// The Properties and About commands of the main window over the real sheet and box.
#include "app_fixture.h"

#include "dialog_script.h"
#include "msgbox_recorder.h"

namespace {

// The command returns only when the sheet has closed, so the script, which runs while it is open,
// copies what it sees into locals that are checked afterwards.
TEST_F(MainWindowTest, PropertiesPausesTheTickKeepsTheIconAndOpensOneSheet)
{
    AppSettings.HideWhenNoMail = 1;
    recorder.iconPresent = false; // hidden: no new mail
    // Gives the command a real tick to stop; whether it did is read from KillTimer, which fails
    // when the timer is gone.
    SetTimer(window, IDT_TICK, 1000, nullptr);
    SecondsSinceCheck = 30;
    MessageBoxRecorder boxes;
    DialogScript script(boxes);
    LONG openDuring = 0;
    bool tickStopped = false;
    std::vector<RecordedTray> trayDuring;
    HWND sheetOwner = nullptr;
    script.On("Quillbell Properties", [&](HWND sheet) {
        openDuring = PropertiesOpen;
        tickStopped = !KillTimer(window, IDT_TICK);
        sheetOwner = GetWindow(sheet, GW_OWNER);
        trayDuring = recorder.tray;
        // Asked again meanwhile (the menu, or a second copy's posted command): nothing opens.
        PostMessageA(window, WM_COMMAND, IDM_PROPERTIES, 0);
        // Delivers the posted command while the sheet is still open. Had it opened another sheet,
        // script.runs would not stay at 1.
        PumpPending();
        PressCancel(sheet);
    });
    Command(IDM_PROPERTIES);
    EXPECT_EQ(1, script.runs);
    EXPECT_EQ(1, openDuring);
    EXPECT_TRUE(tickStopped) << "no tick while the sheet is open";
    EXPECT_EQ(window, sheetOwner);
    // The icon was hidden, so keeping it in view during the sheet takes an add.
    ASSERT_EQ(1u, trayDuring.size()) << "the icon is there while the sheet is open";
    EXPECT_EQ(static_cast<DWORD>(NIM_ADD), trayDuring[0].message);
    EXPECT_EQ(FakeIcon(1), trayDuring[0].icon);
    EXPECT_EQ(0, PropertiesOpen);
    EXPECT_TRUE(KillTimer(window, IDT_TICK)) << "the tick runs again";
    EXPECT_EQ(30, SecondsSinceCheck) << "the countdown goes on where it stopped";
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(MainWindowTest, AboutOpensTheBoxOverTheMainWindow)
{
    MessageBoxRecorder boxes;
    DialogScript script(boxes);
    HWND aboutOwner = nullptr;
    std::string company;
    script.On("About Quillbell", [&](HWND box) {
        aboutOwner = GetWindow(box, GW_OWNER);
        company = TextOf(box, 400);
        // Posted and not sent, so the callback returns before the box begins to close.
        PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
    });
    Command(IDM_ABOUT);
    EXPECT_EQ(1, script.runs);
    EXPECT_EQ(window, aboutOwner);
    EXPECT_EQ("Kestrune, Inc.", company);
}

} // namespace
