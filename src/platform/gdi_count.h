// The GDI objects the notifier's own code makes and deletes (fonts, image lists, icons it loads
// for itself), counted as they come and go: the system's own count cannot be had everywhere
// (Wine answers 0), and a count that does not return to where it was is a leak. The tests read
// GdiObjectsHeld; another process asks the main window with the message GdiCountMessage names.
// Icons loaded once and kept for the process, and objects the system hands out shared, are not
// counted.
#pragma once

#include <windows.h>
#include <commctrl.h>

extern LONG GdiObjectsHeld;

// "Quillbell.GdiObjects", registered: the main window answers it with GdiObjectsHeld.
UINT GdiCountMessage();

// A font just made, counted (null is not); and its deletion.
HFONT CountFont(HFONT font);
void DeleteCountedFont(HFONT font);
HIMAGELIST CreateCountedImageList(int cx, int cy, UINT flags, int initial, int grow);
void DestroyCountedImageList(HIMAGELIST images);
// An icon of the module's resources at the size asked, an object of its own (not shared).
HICON LoadCountedIcon(HINSTANCE instance, int id, int cx, int cy);
void DestroyCountedIcon(HICON icon);
// Takes a list view's small image list back and destroys it, where the list view would
// otherwise destroy it with itself, out of the count's sight.
void DestroyListImages(HWND list);
