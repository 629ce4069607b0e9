/*
 * Watches the thread for dialogs, notes what each message box shows and presses a button in it. A
 * CBT hook and a timer both feed windows to Handle, which lets each window handle through once.
 * Their callbacks carry no context, so they reach the recorder through Current. The timer fires
 * only while messages are dispatched, by a dialog's own modal loop or by the pump functions at the
 * end.
 */
#include "msgbox_recorder.h"

#include <algorithm>

namespace {

MessageBoxRecorder *Current = nullptr;

// The message box's text is the static control with id 0xFFFF on Windows and on Wine.
constexpr int MESSAGEBOX_TEXT_ID = 0xFFFF;

bool IsDialogClass(HWND window)
{
    char name[16] = "";
    GetClassNameA(window, name, sizeof name);
    return strcmp(name, "#32770") == 0;
}

// The box's text control; null for other dialogs, whose unnamed statics (icons, lines) share
// the id but show no text.
HWND MessageBoxTextOf(HWND window)
{
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(child) != MESSAGEBOX_TEXT_ID)
            continue;
        LONG type = GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK;
        if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_LEFTNOWORDWRAP)
            return child;
    }
    return nullptr;
}

UINT IconStyleOf(HWND box)
{
    const struct {
        LPCSTR id;
        UINT style;
    } icons[] = {{IDI_HAND, MB_ICONHAND},
                 {IDI_QUESTION, MB_ICONQUESTION},
                 {IDI_EXCLAMATION, MB_ICONEXCLAMATION},
                 {IDI_ASTERISK, MB_ICONASTERISK}};
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON)
            continue;
        HICON shown = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
        // LoadIconA returns the shared handle of a system icon, so comparing handles is enough to
        // recognise it.
        for (const auto &icon : icons)
            if (shown != nullptr && shown == LoadIconA(nullptr, icon.id))
                return icon.style;
    }
    return 0;
}

LRESULT CALLBACK CbtHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE && Current != nullptr)
        Current->Handle(reinterpret_cast<HWND>(wParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

BOOL CALLBACK VisitThreadWindow(HWND window, LPARAM)
{
    if (Current != nullptr && IsWindowVisible(window))
        Current->Handle(window);
    return TRUE;
}

// Activation is not guaranteed without a window manager, so a timer also looks for boxes.
void CALLBACK PollTimer(HWND, UINT, UINT_PTR, DWORD)
{
    EnumThreadWindows(GetCurrentThreadId(), VisitThreadWindow, 0);
}

} // namespace

MessageBoxRecorder::MessageBoxRecorder()
{
    Current = this;
    hook_ = SetWindowsHookExA(WH_CBT, CbtHook, nullptr, GetCurrentThreadId());
    // Without a window, SetTimer ignores the id 0 passed in and returns a new one, which KillTimer
    // needs later.
    timer_ = SetTimer(nullptr, 0, 20, PollTimer);
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    if (timer_)
        KillTimer(nullptr, timer_);
    if (hook_)
        UnhookWindowsHookEx(hook_);
    Current = nullptr;
}

void MessageBoxRecorder::Handle(HWND window)
{
    if (!IsDialogClass(window) || std::find(seen_.begin(), seen_.end(), window) != seen_.end())
        return;
    // Noted before any handler runs: a handler that pumps messages can let the timer call Handle
    // again for this same window.
    seen_.push_back(window);
    HWND text = MessageBoxTextOf(window);
    // Other dialogs take nothing from the answer queue.
    if (text == nullptr) {
        if (dialogHandler_)
            dialogHandler_(window);
        return;
    }
    RecordedBox box;
    char buffer[2048] = "";
    GetWindowTextA(window, buffer, sizeof buffer);
    box.caption = buffer;
    // Cleared so that a failed read cannot repeat the caption as the text.
    buffer[0] = '\0';
    GetWindowTextA(text, buffer, sizeof buffer);
    box.text = buffer;
    box.icon = IconStyleOf(window);
    box.owner = GetWindow(window, GW_OWNER);
    boxes.push_back(box);
    if (boxHandler_)
        boxHandler_(box);

    int answer = IDOK;
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    // Posted rather than sent, so the click waits in the queue until the box's own loop runs,
    // instead of arriving while the box is still being activated.
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, answer)));
}

void PumpPending()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool PumpUntil(const std::function<bool()> &pred, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    while (!pred()) {
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives 32
        // ms.
        if (GetTickCount() - start > timeoutMs)
            return false;
        // Waits at most 10 ms, so a condition that changes without any message is still checked
        // again.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        PumpPending();
    }
    return true;
}
