// Quillbell: a new-mail notifier that lives in the taskbar notification area.
#include <windows.h>

#include "app/startup.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return RunQuillbell(instance); }
