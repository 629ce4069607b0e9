// A hidden window driven by the main window procedure, with the notifier's state reset and its
// outward actions recorded. WM_CREATE is kept from the procedure so no start-up runs.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include "app/mainwnd.h"
#include "mail/inbox.h"
#include "mail/inbox_testing.h"
#include "mail/tip_text.h"
#include "outward_recorder.h"
#include "registry_helpers.h"
#include "settings/settings.h"

// Stand-ins for the four icons: distinct values the recorder shows back.
inline HICON FakeIcon(int n) { return reinterpret_cast<HICON>(static_cast<INT_PTR>(0x7000 + n)); }

// The notifier keeps its state in globals that outlive a test, so SetUp puts them back each time,
// and creates the window last, when its procedure can already rely on them.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Deletes the real settings key of the user who runs the tests, rules included.
        DeleteRegTree(HKEY_CURRENT_USER, SettingsKeyPath);
        AppSettings = DefaultSettings();
        AppSettings.CheckMinutes = 10000; // no scheduled check unless a test asks for one
        NumNew = UnreadCount = 0;
        SecondsSinceCheck = Acknowledged = Blinking = BlinkPhase = 0;
        PropertiesOpen = EnvelopeOpening = 0;
        TipText[0] = '\0';
        InstanceHandle = GetModuleHandleA(nullptr);
        PlainIcon = FakeIcon(1);
        AlertIcon = FakeIcon(2);
        AlertRevIcon = FakeIcon(3);
        UnreadIcon = FakeIcon(4);
        recorder.iconPresent = true;
        ForgetTrayIcon();
        window = CreateScratchWindow();
    }

    void TearDown() override
    {
        if (IsWindow(window)) {
            // Swapped before the window is destroyed, so that WM_DESTROY does not run the
            // notifier's own shutdown. A test may have destroyed the window already, hence the
            // IsWindow check.
            SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcA));
            DestroyWindow(window);
        }
    }

    static LRESULT CALLBACK ScratchProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
    {
        // Both messages arrive inside CreateWindowExA, before window is assigned.
        if (m == WM_CREATE || m == WM_NCCREATE)
            return DefWindowProcA(w, m, wp, lp);
        return MainWndProc(w, m, wp, lp);
    }

    static HWND CreateScratchWindow()
    {
        // The class lasts as long as the process, and registering the same name twice fails, so
        // only the first test does it.
        static ATOM atom = 0;
        if (atom == 0) {
            WNDCLASSA wc = {};
            wc.lpfnWndProc = ScratchProc;
            wc.hInstance = GetModuleHandleA(nullptr);
            wc.lpszClassName = "QuillbellTestWindow";
            atom = RegisterClassA(&wc);
        }
        return CreateWindowExA(0, "QuillbellTestWindow", "", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0,
                               nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    }

    // Calls the procedure directly and so passes by ScratchProc: a WM_CREATE sent this way would
    // reach the procedure.
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return MainWndProc(window, message, wParam, lParam);
    }
    void Tick() { Send(WM_TIMER, IDT_TICK); }
    void Command(UINT id) { Send(WM_COMMAND, id); }
    void Mouse(UINT mouseMessage) { Send(WM_TRAYICON, TRAY_ICON_ID, mouseMessage); }

    // Needs at least one recorded tray action, as back() has no meaning on an empty record.
    const RecordedTray &LastTray() const { return recorder.tray.back(); }

    // Starts fresh in each test, because GoogleTest builds a new fixture object for every one.
    OutwardRecorder recorder;
    HWND window = nullptr;
};
