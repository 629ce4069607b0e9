// Until the notification module exists these do nothing: every message is unmatched, and the
// default notification has only its beep.
#include "mail/notify_calls.h"

bool MatchNewMessage(HWND, const char *, const char *, const char *, bool *stillNotify)
{
    if (stillNotify != nullptr)
        *stillNotify = true;
    return false;
}

void PlayDefaultMedia(HWND, const char *) {}

void ShowNewEnvelopes(HWND) {}

void ResetMessageWindowPosition(int, int) {}
