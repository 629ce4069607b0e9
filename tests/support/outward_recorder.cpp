#include "outward_recorder.h"

#include <algorithm>

OutwardRecorder *ActiveOutwardRecorder = nullptr;

namespace {

std::string Text(LPCSTR s) { return s ? s : ""; }

void Record(RecordedCall call)
{
    // Runs before the push, so a callback that reads calls does not find this one there yet.
    if (ActiveOutwardRecorder && ActiveOutwardRecorder->onCall)
        ActiveOutwardRecorder->onCall(call.what);
    if (ActiveOutwardRecorder)
        ActiveOutwardRecorder->calls.push_back(std::move(call));
}

BOOL WINAPI RecordBeep(UINT type)
{
    RecordedCall c;
    c.what = "MessageBeep";
    c.number = type;
    Record(c);
    return TRUE;
}

BOOL WINAPI RecordPlaySound(LPCSTR sound, HMODULE, DWORD flags)
{
    RecordedCall c;
    c.what = "PlaySoundA";
    c.file = Text(sound);
    c.number = flags;
    Record(c);
    return TRUE;
}

HINSTANCE WINAPI RecordShellExecute(HWND window, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR, INT show)
{
    RecordedCall c;
    c.what = "ShellExecuteA";
    c.window = window;
    c.verb = Text(verb);
    c.file = Text(file);
    c.number = show;
    Record(c);
    // ShellExecuteA reports success by a value above 32, so 42 passes.
    return reinterpret_cast<HINSTANCE>(42);
}

UINT WINAPI RecordWinExec(LPCSTR commandLine, UINT show)
{
    RecordedCall c;
    c.what = "WinExec";
    c.file = Text(commandLine);
    c.number = show;
    Record(c);
    return ActiveOutwardRecorder ? ActiveOutwardRecorder->winExecResult : 33;
}

BOOL WINAPI RecordWinHelp(HWND window, LPCSTR helpFile, UINT command, ULONG_PTR data)
{
    RecordedCall c;
    c.what = "WinHelpA";
    c.window = window;
    c.verb = Text(helpFile);
    c.number = command;
    c.data = data;
    Record(c);
    return ActiveOutwardRecorder ? ActiveOutwardRecorder->winHelpResult : TRUE;
}

HWND WINAPI RecordHtmlHelp(HWND window, LPCSTR helpFile, UINT command, DWORD_PTR data)
{
    RecordedCall c;
    c.what = "HtmlHelpA";
    c.window = window;
    c.verb = Text(helpFile);
    c.number = command;
    c.data = data;
    Record(c);
    // Any window stands for the help viewer: callers only test it for none.
    bool shows = ActiveOutwardRecorder ? ActiveOutwardRecorder->htmlHelpShows : true;
    return shows ? GetDesktopWindow() : nullptr;
}

BOOL WINAPI RecordNotifyIcon(DWORD message, PNOTIFYICONDATAA data)
{
    OutwardRecorder *r = ActiveOutwardRecorder;
    // With no recorder there is no icon state to answer from, so the call fails.
    if (r == nullptr || data == nullptr)
        return FALSE;
    RecordedTray t;
    t.message = message;
    t.size = data->cbSize;
    t.window = data->hWnd;
    t.id = data->uID;
    // A delete records only the icon's identity; the other fields keep their defaults.
    if (message != NIM_DELETE) {
        t.flags = data->uFlags;
        t.callback = data->uCallbackMessage;
        t.icon = data->hIcon;
        // The extra zero byte ends the string even when szTip is filled to its last byte.
        char tip[sizeof data->szTip + 1] = "";
        memcpy(tip, data->szTip, sizeof data->szTip);
        t.tip = tip;
    }
    switch (message) {
    case NIM_ADD:
        // Two adds in a row give TRUE then FALSE; after a delete, an add can succeed again.
        t.result = !r->iconPresent && !r->refuseAdd;
        if (t.result)
            r->iconPresent = true;
        break;
    case NIM_MODIFY: t.result = r->iconPresent; break;
    case NIM_DELETE:
        t.result = r->iconPresent;
        r->iconPresent = false;
        break;
    }
    // By now iconPresent is already updated, but the entry is not yet in tray.
    if (r->onCall)
        r->onCall("Shell_NotifyIconA");
    r->tray.push_back(t);
    return t.result;
}

} // namespace

// saved_ copies the table before the body overwrites it.
OutwardRecorder::OutwardRecorder() : saved_(OutwardActions)
{
    ActiveOutwardRecorder = this;
    OutwardActions = {RecordBeep,    RecordPlaySound,  RecordShellExecute, RecordWinExec,
                      RecordWinHelp, RecordNotifyIcon, RecordHtmlHelp};
}

OutwardRecorder::~OutwardRecorder()
{
    OutwardActions = saved_;
    ActiveOutwardRecorder = nullptr;
}

int OutwardRecorder::Count(const std::string &what) const
{
    // Looks at calls alone, so tray actions are not counted under any name.
    return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                          [&](const RecordedCall &c) { return c.what == what; }));
}
