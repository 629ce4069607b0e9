// The library's own module, for dialogs and texts from its resources.
#pragma once

#include <windows.h>

#include <string>

// The DLL's module (set once by DllMain).
HINSTANCE MdInstance();
void SetMdInstance(HINSTANCE instance);

// A text of the library's string table ("" when there is none of that id).
std::string MdText(UINT id);
// A text of the string table with its one "%s" (or "%.<n>s") filled with argument, which is
// only ever an argument, never the format.
std::string MdTextWith(UINT id, const std::string &argument);
