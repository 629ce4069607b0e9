/*
 * Keeps the module handle and loads string resources through it. SetMdInstance has to come first,
 * since a null handle makes LoadStringA search the program's executable.
 */
#include "platform/module.h"

#include <cstdio>
#include <vector>

namespace {
HINSTANCE Instance = nullptr;
}

HINSTANCE MdInstance() { return Instance; }

void SetMdInstance(HINSTANCE instance) { Instance = instance; }

std::string MdText(UINT id)
{
    // A string resource is at most 4097 characters with its terminator.
    char text[4100] = "";
    int length = LoadStringA(MdInstance(), id, text, sizeof text);
    return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

std::string MdTextWith(UINT id, const std::string &argument)
{
    std::string format = MdText(id);
    // Room for the whole format, the whole argument and a terminator, enough for one plain "%s".
    std::vector<char> text(format.size() + argument.size() + 1, '\0');
    snprintf(text.data(), text.size(), format.c_str(), argument.c_str());
    return text.data();
}
