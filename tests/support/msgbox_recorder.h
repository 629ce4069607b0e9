// Records every message box (and other dialog) that opens on this thread while a recorder
// lives, and answers it as the test scripted, so tests can assert what a user would see.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

struct RecordedBox {
    std::string caption;
    std::string text;
    UINT icon = 0; // MB_ICONHAND, MB_ICONQUESTION, MB_ICONEXCLAMATION, MB_ICONASTERISK or 0
    HWND owner = nullptr;
};

class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder &) = delete;
    MessageBoxRecorder &operator=(const MessageBoxRecorder &) = delete;

    // Buttons to press, in order, one per box; IDOK once the queue is empty.
    void Answer(int buttonId) { answers_.push_back(buttonId); }
    // Called for a dialog that is not a message box (once, when it activates). The handler
    // drives it (post messages, set fields, press buttons).
    void OnDialog(std::function<void(HWND)> handler) { dialogHandler_ = std::move(handler); }
    // Called for each message box once it is recorded, before it is answered.
    void OnBox(std::function<void(const RecordedBox &)> handler)
    {
        boxHandler_ = std::move(handler);
    }

    std::vector<RecordedBox> boxes;

    // Internal: called by the hook for each newly seen top-level dialog of this thread.
    void Handle(HWND window);

private:
    std::deque<int> answers_;
    std::function<void(HWND)> dialogHandler_;
    std::function<void(const RecordedBox &)> boxHandler_;
    std::vector<HWND> seen_;
    HHOOK hook_ = nullptr;
    UINT_PTR timer_ = 0;
};

// Runs the thread's message loop until pred() holds or timeoutMs passes; returns pred().
bool PumpUntil(const std::function<bool()> &pred, DWORD timeoutMs = 5000);
// Dispatches every message waiting on this thread.
void PumpPending();
