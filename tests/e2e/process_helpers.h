// Starting the real Quillbell.exe from a test and finding the windows it shows.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct ChildProcess {
    PROCESS_INFORMATION info = {};
    ChildProcess() = default;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess();
    bool Start(const std::string &exe);
    // The exit code, or STILL_ACTIVE when it did not end within timeoutMs.
    DWORD Wait(DWORD timeoutMs);
};

struct FoundWindow {
    HWND window = nullptr;
    std::string caption;
    std::string text; // a message box's text
};

// Top-level dialogs (message boxes) of a process, visible or not.
std::vector<FoundWindow> DialogsOf(DWORD processId);
// Top-level windows of a class belonging to a process.
std::vector<HWND> WindowsOfClass(DWORD processId, const char *className);
