#include "platform/outward.h"

#include <mmsystem.h>

namespace {

// HTML Help is not part of every system, so its library is loaded at the first call.
HWND WINAPI CallHtmlHelpA(HWND caller, LPCSTR file, UINT command, DWORD_PTR data)
{
    typedef HWND(WINAPI * HtmlHelpProc)(HWND, LPCSTR, UINT, DWORD_PTR);
    static HtmlHelpProc htmlHelp = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (HMODULE library = LoadLibraryA("hhctrl.ocx"))
            htmlHelp = reinterpret_cast<HtmlHelpProc>(
                reinterpret_cast<void *>(GetProcAddress(library, "HtmlHelpA")));
    }
    return htmlHelp ? htmlHelp(caller, file, command, data) : nullptr;
}

} // namespace

OutwardActionTable OutwardActions = {
    ::MessageBeep, ::PlaySoundA,        ::ShellExecuteA, ::WinExec,
    ::WinHelpA,    ::Shell_NotifyIconA, CallHtmlHelpA,
};
