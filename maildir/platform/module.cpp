#include "platform/module.h"

namespace {
HINSTANCE Instance = nullptr;
}

HINSTANCE MdInstance()
{
    return Instance;
}

void SetMdInstance(HINSTANCE instance)
{
    Instance = instance;
}

std::string MdText(UINT id)
{
    // A string resource is at most 4097 characters with its terminator.
    char text[4100] = "";
    int length = LoadStringA(MdInstance(), id, text, sizeof text);
    return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}
