// Replaces the outward action table with recorders while it lives. The tray recorder behaves
// like the shell: an add of a present icon fails, a delete of an absent one fails.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/outward.h"

struct RecordedCall {
    std::string what; // "MessageBeep", "PlaySoundA", "ShellExecuteA", "WinExec", "WinHelpA",
                      // "HtmlHelpA"
    HWND window = nullptr;
    std::string verb; // ShellExecuteA's verb ("" for none); the help file of WinHelpA, HtmlHelpA
    std::string file; // the file, sound or command line
    UINT number = 0;  // beep type, sound flags, show command or help command
    ULONG_PTR data = 0;
};

struct RecordedTray {
    DWORD message = 0; // NIM_ADD, NIM_MODIFY, NIM_DELETE
    DWORD size = 0;
    HWND window = nullptr;
    UINT id = 0;
    UINT flags = 0;
    UINT callback = 0;
    HICON icon = nullptr;
    std::string tip;
    BOOL result = FALSE;
};

class OutwardRecorder {
public:
    OutwardRecorder();
    ~OutwardRecorder();
    OutwardRecorder(const OutwardRecorder &) = delete;
    OutwardRecorder &operator=(const OutwardRecorder &) = delete;

    std::vector<RecordedCall> calls;
    std::vector<RecordedTray> tray;
    bool iconPresent = false;
    bool refuseAdd = false;    // the shell refuses every add (no notification area)
    BOOL winHelpResult = TRUE; // what WinHelpA returns
    bool htmlHelpShows = true; // HtmlHelpA returns a window (else none, as when it fails)
    UINT winExecResult = 33;   // what WinExec returns (> 31 is success)
    // Called as each action arrives, before it is recorded (what: as in RecordedCall, or
    // "Shell_NotifyIconA"): a test can see what else had happened by then.
    std::function<void(const std::string &what)> onCall;

    int Count(const std::string &what) const;
    void Clear()
    {
        calls.clear();
        tray.clear();
    }

private:
    OutwardActionTable saved_;
};

extern OutwardRecorder *ActiveOutwardRecorder;
