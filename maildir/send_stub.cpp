// Stands in for MAPISendMail while the sending code (send.cpp) is not in the tree.
#include "mail/simple_mapi.h"

extern "C" {
MAPISENDMAIL MAPISendMail;
}

extern "C" ULONG WINAPI MAPISendMail(LHANDLE, ULONG_PTR, lpMapiMessage, FLAGS, ULONG)
{
    return MAPI_E_NOT_SUPPORTED;
}
