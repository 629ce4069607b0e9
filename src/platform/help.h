// Quillbell's help. Every help call of the notifier goes through here: WinHelp's "Quillbell.HLP"
// when one lies beside the program, otherwise the same topic of "Quillbell.chm" through HTML
// Help, since current Windows has no WinHelp.
#pragma once

#include <windows.h>

// The help file names, looked for in the folder of the running program.
extern const char WINHELP_FILE[];  // "Quillbell.HLP"
extern const char HTMLHELP_FILE[]; // "Quillbell.chm"

// HELP_FINDER (the contents) or HELP_CONTEXT with a context number. False when neither help
// file could be shown; each caller decides whether to tell the user.
bool ShowHelp(HWND window, UINT command, ULONG_PTR context);

// Closes whichever help ShowHelp opened, at shutdown.
void CloseHelp(HWND window);
