// Drives modal dialogs (the property sheet, the About box, the Open dialog) from inside their
// own modal loops: a script given for a caption runs once that dialog is up, from a timer of
// the dialog's loop, so it may press buttons that open further boxes.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "msgbox_recorder.h"

class DialogScript {
public:
    explicit DialogScript(MessageBoxRecorder &boxes);
    ~DialogScript();
    DialogScript(const DialogScript &) = delete;
    DialogScript &operator=(const DialogScript &) = delete;

    // The script for the next dialog with this caption (each runs once).
    void On(const std::string &caption, std::function<void(HWND)> script);
    // How many scripted dialogs have run.
    int runs = 0;

private:
    struct Entry;
    MessageBoxRecorder &boxes_;
};

// Property sheet helpers.
HWND CurrentPage(HWND sheet);
int CurrentPageIndex(HWND sheet);
void SelectPage(HWND sheet, int index);
void PressOk(HWND sheet);
void PressCancel(HWND sheet);

// Control helpers.
std::string TextOf(HWND dialog, int id);
void SetText(HWND dialog, int id, const std::string &text);
bool IsChecked(HWND dialog, int id);
void SetChecked(HWND dialog, int id, bool on);
bool IsEnabled(HWND dialog, int id);
// The control's window title (for a dialog: its caption).
std::string CaptionOf(HWND window);
