// Nothing may leave a Simple MAPI entry point as a C++ exception: the caller is C, and an
// exception crossing into it ends its process. Each export runs its body through GuardedCall.
#pragma once

#include <new>

#include "simple_mapi.h"

// call() as a MAPI result; running out of memory is MAPI_E_INSUFFICIENT_MEMORY, any other
// exception MAPI_E_FAILURE.
template <typename Call>
ULONG GuardedCall(Call call) noexcept
{
    try {
        return call();
    } catch (const std::bad_alloc &) {
        return MAPI_E_INSUFFICIENT_MEMORY;
    } catch (...) {
        return MAPI_E_FAILURE;
    }
}
