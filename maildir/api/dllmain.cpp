// The DLL's entry point: it only notes its own module, for dialogs and texts.
#include <windows.h>

#include "platform/module.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        SetMdInstance(instance);
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
