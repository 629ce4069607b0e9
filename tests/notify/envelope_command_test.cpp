// The main window's Envelope Information command opens the real window with the tick stopped.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "res/resource.h"

namespace {

TEST_F(MainWindowTest, EnvelopeInformationOpensTheWindowWithTheTickStoppedAroundIt)
{
    NumNew = 1;
    SetTimer(window, IDT_TICK, 1000, nullptr);
    EnvelopeOpening = 1; // already on its way: nothing
    Command(IDM_ENVELOPEINFO);
    EXPECT_EQ(EnvelopeWindow, nullptr);
    EXPECT_TRUE(KillTimer(window, IDT_TICK)) << "left running";

    EnvelopeOpening = 0;
    Command(IDM_ENVELOPEINFO);
    ASSERT_NE(EnvelopeWindow, nullptr);
    EXPECT_EQ(GetWindow(EnvelopeWindow, GW_OWNER), window);
    EXPECT_EQ(EnvelopeOpening, 0);
    EXPECT_TRUE(KillTimer(window, IDT_TICK)) << "started again";
    EXPECT_EQ(recorder.Count("MessageBeep"), 0);

    HWND first = EnvelopeWindow;
    Command(IDM_ENVELOPEINFO); // open: raised and filled again, not a second one
    EXPECT_EQ(EnvelopeWindow, first);
    DestroyWindow(first);
    EXPECT_EQ(EnvelopeWindow, nullptr);
}

} // namespace
