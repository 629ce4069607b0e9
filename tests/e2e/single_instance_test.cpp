// A second start finds the running copy by its window class, tells the user, and asks it to
// open its property sheet; it ends with 0 and creates nothing of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include "build_paths.h"
#include "msgbox_recorder.h"
#include "process_helpers.h"
#include "res/resource.h"

namespace {

std::vector<UINT> CommandsReceived;

LRESULT CALLBACK RunningCopyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND)
        CommandsReceived.push_back(LOWORD(wParam));
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST(SingleInstance, SecondStartActivatesTheRunningCopy)
{
    // This test process plays the running copy: a window of the notifier's class.
    WNDCLASSA wc = {};
    wc.lpfnWndProc = RunningCopyProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "Quillbell";
    ASSERT_NE(0, RegisterClassA(&wc));
    HWND running = CreateWindowExA(0, "Quillbell", "Quillbell", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0,
                                   nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, running);

    ChildProcess second;
    ASSERT_TRUE(second.Start(BuildFile("src/Quillbell.exe")));
    std::vector<FoundWindow> boxes;
    ASSERT_TRUE(PumpUntil(
        [&] {
            boxes = DialogsOf(second.info.dwProcessId);
            // The box is filled in after it is created: wait for its caption and text.
            return !boxes.empty() && !boxes[0].text.empty() && !boxes[0].caption.empty();
        },
        20000));
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Activating previously running copy of Quillbell.", boxes[0].text);
    EXPECT_EQ("Quillbell", boxes[0].caption);
    EXPECT_EQ(running, GetWindow(boxes[0].window, GW_OWNER));
    EXPECT_TRUE(WindowsOfClass(second.info.dwProcessId, "Quillbell").empty())
        << "the second copy registers and creates nothing";
    PumpPending();
    EXPECT_TRUE(CommandsReceived.empty()) << "the command waits until the user closes the box";

    PostMessageA(boxes[0].window, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(0u, second.Wait(20000));
    ASSERT_TRUE(PumpUntil([] { return !CommandsReceived.empty(); }, 5000));
    EXPECT_EQ(std::vector<UINT>{IDM_PROPERTIES}, CommandsReceived);
    DestroyWindow(running);
}

} // namespace
