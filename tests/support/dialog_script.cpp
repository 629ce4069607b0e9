/*
 * Runs test scripts against modal dialogs by way of thread timers. The recorder's hook arms a
 * timer for each dialog it reports, RunDue matches the caption to a waiting script, and
 * CloseIfOpen cancels dialogs that outlive theirs. The timer callbacks carry no object pointer, so
 * the state is global to the file and is reset whenever a DialogScript is made or destroyed.
 */
#include "dialog_script.h"

#include <commctrl.h>

#include <map>
#include <vector>

namespace {

struct Pending {
    HWND dialog;
    int *runs;
    int tries;
};

std::multimap<std::string, std::function<void(HWND)>> Scripts;
// Keyed by timer id, the only thing that ties a callback to its dialog.
std::map<UINT_PTR, Pending> Due;
std::vector<HWND> Guarded;

// A script that failed half-way may leave its dialog open: close it, so the test ends.
void CALLBACK CloseIfOpen(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    bool waiting = false;
    for (HWND dialog : Guarded) {
        if (!IsWindow(dialog))
            continue;
        waiting = true;
        if (!IsWindowEnabled(dialog))
            continue; // a box of its own is open: that one is answered first
        if (SendMessageA(dialog, PSM_GETCURRENTPAGEHWND, 0, 0) != 0)
            PostMessageA(dialog, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        else
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    }
    // Looks again every second until no guarded window exists, since a cancel may be refused or
    // have to wait for an inner box.
    if (waiting)
        SetTimer(nullptr, 0, 1000, CloseIfOpen);
}

void CALLBACK RunDue(HWND, UINT, UINT_PTR id, DWORD)
{
    // SetTimer repeats until killed, so each tick is made a one-shot here.
    KillTimer(nullptr, id);
    auto found = Due.find(id);
    if (found == Due.end())
        return;
    Pending pending = found->second;
    Due.erase(found);
    // The caption is final only once the dialog has initialised and runs its loop.
    auto script = Scripts.find(CaptionOf(pending.dialog));
    if (script == Scripts.end()) {
        // A dialog may pump messages while it initialises: look again for a while.
        if (IsWindow(pending.dialog) && ++pending.tries < 100)
            Due[SetTimer(nullptr, 0, 20, RunDue)] = pending;
        return;
    }
    // Taken out of the map before it runs, because a script that opens another dialog re-enters
    // RunDue from that dialog's loop.
    std::function<void(HWND)> run = std::move(script->second);
    Scripts.erase(script);
    ++*pending.runs;
    run(pending.dialog);
    if (IsWindow(pending.dialog)) {
        Guarded.push_back(pending.dialog);
        SetTimer(nullptr, 0, 5000, CloseIfOpen);
    }
}

} // namespace

DialogScript::DialogScript(MessageBoxRecorder &boxes) : boxes_(boxes)
{
    Scripts.clear();
    Due.clear();
    Guarded.clear();
    boxes_.OnDialog([this](HWND dialog) {
        // The timer lets the hook return first; the script then starts from the message loop.
        UINT_PTR id = SetTimer(nullptr, 0, 1, RunDue);
        Due[id] = Pending{dialog, &runs, 0};
    });
}

DialogScript::~DialogScript()
{
    boxes_.OnDialog(nullptr);
    Scripts.clear();
    Due.clear();
    Guarded.clear();
}

void DialogScript::On(const std::string &caption, std::function<void(HWND)> script)
{
    Scripts.emplace(caption, std::move(script));
}

HWND CurrentPage(HWND sheet)
{
    return reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}

int CurrentPageIndex(HWND sheet)
{
    HWND tabs = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0));
    return static_cast<int>(SendMessageA(tabs, TCM_GETCURSEL, 0, 0));
}

void SelectPage(HWND sheet, int index) { SendMessageA(sheet, PSM_SETCURSEL, index, 0); }
void PressOk(HWND sheet) { SendMessageA(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0); }
void PressCancel(HWND sheet) { SendMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0); }

std::string TextOf(HWND dialog, int id)
{
    char text[1024] = "";
    // Text beyond 1023 characters is cut off.
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

void SetText(HWND dialog, int id, const std::string &text)
{
    SetDlgItemTextA(dialog, id, text.c_str());
}
bool IsChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
void SetChecked(HWND dialog, int id, bool on)
{
    CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
}
bool IsEnabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

std::string CaptionOf(HWND window)
{
    char text[512] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}
