// The check's calls into the notification module (rule matching, media, the envelope window).
// Kept behind these few functions so the check does not depend on that module's headers; each
// body is the one place that forwards to it.
#pragma once

#include <windows.h>

// Runs a newly arrived message past the custom notifications, carrying out the actions of a
// matching one. Returns whether one matched; *stillNotify says whether the message is still to
// be notified (false when the matching notification says do not notify).
bool MatchNewMessage(HWND window, const char *author, const char *subject, const char *received,
                     bool *stillNotify);
// The default notification's media file.
void PlayDefaultMedia(HWND window, const char *mediaFile);
// The default notification's envelope window: created, or raised and filled again.
void ShowNewEnvelopes(HWND window);
// Where the next message window of a custom notification opens; each check starts it afresh.
void ResetMessageWindowPosition(int x, int y);
