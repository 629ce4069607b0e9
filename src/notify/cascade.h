// Where message windows open: each one a caption height below and right of the one before,
// back to the screen's left or top edge when the next would not fit.
#pragma once

#include <windows.h>

// The position after a window of size `window` was shown at `shownAt`.
POINT NextCascadePosition(POINT shownAt, SIZE window, int captionHeight, SIZE screen);
