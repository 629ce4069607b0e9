// Registry helpers for tests: reset a key, read raw values back.
#pragma once

#include <windows.h>

#include <string>

// Deletes the key and everything below it; true when it is gone afterwards.
bool DeleteRegTree(HKEY root, const char *path);
// Reads a value's type and raw bytes; false when it does not exist.
bool ReadRawValue(HKEY root, const char *path, const char *name, DWORD *type, std::string *data);
bool KeyExists(HKEY root, const char *path);
// A 4-byte value as a number; `missing` when it is absent or of another size.
LONG ReadDwordValue(HKEY root, const char *path, const char *name, LONG missing);
// Writes raw bytes of any type, creating the key.
bool WriteRawValue(HKEY root, const char *path, const char *name, DWORD type, const void *data,
                   DWORD size);
// A text value in one view of HKEY_LOCAL_MACHINE (KEY_WOW64_32KEY or KEY_WOW64_64KEY).
enum class ViewRead { Text, NoKey, NoValue }; // NoValue: missing, or not REG_SZ
ViewRead ReadViewText(REGSAM view, const char *path, const char *name, std::string *text);
