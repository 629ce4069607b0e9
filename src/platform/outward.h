// The notifier's outward actions: calls whose effect lies outside the process (a sound, a
// started program, the help window, the tray icon) and leaves nothing a test could read back.
// Every such call goes through this one table; tests swap in recorders. Nothing else belongs here.
#pragma once

#include <windows.h>
#include <shellapi.h>

struct OutwardActionTable {
    BOOL(WINAPI *MessageBeep)(UINT type);
    BOOL(WINAPI *PlaySoundA)(LPCSTR sound, HMODULE module, DWORD flags);
    HINSTANCE(WINAPI *ShellExecuteA)
    (HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show);
    UINT(WINAPI *WinExec)(LPCSTR commandLine, UINT show);
    BOOL(WINAPI *WinHelpA)(HWND window, LPCSTR helpFile, UINT command, ULONG_PTR data);
    BOOL(WINAPI *Shell_NotifyIconA)(DWORD message, PNOTIFYICONDATAA data);
    // HTML Help's HtmlHelpA, from hhctrl.ocx when it is first needed; none when it is missing.
    HWND(WINAPI *HtmlHelpA)(HWND caller, LPCSTR file, UINT command, DWORD_PTR data);
};

// Filled with the real calls at start.
extern OutwardActionTable OutwardActions;
