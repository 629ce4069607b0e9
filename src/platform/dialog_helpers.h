// Small helpers the property pages and the About box share: centring over the owner, the
// system's Open dialog with its filter texts, and a test that a file is there.
#pragma once

#include <windows.h>

// Where CenterWindow puts a window: centred over the reference, the halves truncated toward
// zero, then moved inside the work area (one correction per axis).
POINT CenteredPosition(const RECT &window, const RECT &reference, const RECT &workArea);
// Moves the window over the reference window inside the work area, keeping size and Z order.
void CenterWindow(HWND window, HWND reference);

// Loads string id (at most capacity characters) and turns its bars into the NULs that
// separate and end the Open dialog's filter list.
void LoadFilterText(UINT id, char *buffer, int capacity);

// The system's Open dialog; path holds PATH_BUFFER_SIZE characters: the field's text on entry,
// the chosen file on return. When nothing was chosen (cancelled, or a choice too long for the
// dialog) it keeps what it held. Returns whether a file was chosen.
constexpr int PATH_BUFFER_SIZE = 260;
bool BrowseForFile(HWND owner, const char *title, char *path, const char *filter);

// A check box as a setting's 0 or 1, and back.
LONG Checked(HWND dialog, int id);
void Check(HWND dialog, int id, LONG on);

// True when the file can be found and opened; an empty path is false.
bool FileExists(const char *path);

// A Browse button: the filter of string filterId, the field's text, the chooser, and the
// path written back into the field whatever the chooser answered.
void BrowseIntoField(HWND page, int fieldId, UINT filterId, int filterCapacity, const char *title);
