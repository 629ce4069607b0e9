// The library's one reader of registry texts: it checks the value's type and size, so a value
// of another type or one that does not fit is never taken for text.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

enum class MdRegText {
    Plain,    // REG_SZ only
    Expanded, // REG_SZ, or REG_EXPAND_SZ with its environment variables expanded
    AsStored, // REG_SZ or REG_EXPAND_SZ, as stored
};

// The text value name of key (null: the key's default value) into *out, up to the first
// terminator; false ("" in *out) when it is missing, of another type, longer than limit bytes,
// or does not expand into limit + 1 bytes.
bool ReadRegistryText(HKEY key, const char *name, MdRegText kind, std::size_t limit,
                      std::string *out);
