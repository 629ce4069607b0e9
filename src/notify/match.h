// Running a new message past the custom notifications and carrying out what matching ones ask.
#pragma once

#include <windows.h>

// Tests every slot of the rule table in order against the message's author and subject; each
// matching rule beeps, opens a message window owned by window and plays its media file, as
// its flags say, unless it says "do not notify". Returns whether any rule matched. *stillNotify
// is set only when the table was available: false when a matching rule said "do not notify".
bool MatchCustomNotifications(HWND window, const char *author, const char *subject,
                              const char *received, bool *stillNotify);

// The position of the first place in text where pattern occurs, folding only A-Z to a-z, or -1.
// An empty pattern is found at 0 in any non-empty text and not at all in an empty one.
int ContainsText(const char *text, const char *pattern);
