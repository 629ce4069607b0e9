// A library's export as a pointer to its real prototype, for tests that load DLLs themselves.
#pragma once

#include <windows.h>

// Null when the library has no such name. The detour through void(*)() keeps
// -Wcast-function-type quiet.
template <typename Function>
Function *EntryPoint(HMODULE module, const char *name)
{
    return reinterpret_cast<Function *>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// DllRegisterServer and DllUnregisterServer.
typedef HRESULT(WINAPI DLLSERVERENTRY)();
