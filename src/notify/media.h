// Playing a notification's media file: a sound, a video, or anything the shell can open.
#pragma once

#include <windows.h>

// ".wav" plays synchronously as a sound (the system's default sound when it cannot); ".avi"
// is played by the program registered for "play"; anything else is opened with its type's
// default action. Returns the sound's result for a ".wav", true otherwise.
BOOL PlayMedia(HWND window, const char *path);
