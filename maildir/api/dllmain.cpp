// The DLL's entry point: it notes its own module, for dialogs and texts, and leaves the
// sessions of a process that ends without logging off alone.
#include <windows.h>

#include "api/session.h"
#include "platform/module.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        SetMdInstance(instance);
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
        AbandonSessions(); // before the library's statics are destroyed
    }
    return TRUE;
}
