// The DLL's entry point: it only notes its own module, for dialogs and texts.
#include <windows.h>

#include "api/session.h"

namespace {
HINSTANCE Instance = nullptr;
}

HINSTANCE MdInstance()
{
    return Instance;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        Instance = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
