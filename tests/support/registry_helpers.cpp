/*
 * Opens a key, does one operation and closes it again in each read or write, reporting failure
 * through the return value. ReadDwordValue builds on ReadRawValue, and DeleteRegTree relies on
 * KeyExists for its result.
 */
#include "registry_helpers.h"

#include <cstring>

#include <shlwapi.h>

bool DeleteRegTree(HKEY root, const char *path)
{
    // The return code is ignored because a key that was never there also counts as gone.
    SHDeleteKeyA(root, path);
    return !KeyExists(root, path);
}

bool KeyExists(HKEY root, const char *path)
{
    HKEY key;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool ReadRawValue(HKEY root, const char *path, const char *name, DWORD *type, std::string *data)
{
    HKEY key;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD size = 0;
    // With no buffer this fetches only the type and size; a REG_SZ "ab" stored with its terminator
    // gives 3.
    LONG rc = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
        data->assign(size, '\0');
        rc = RegQueryValueExA(key, name, nullptr, type,
                              reinterpret_cast<BYTE *>(data->empty() ? nullptr : &(*data)[0]),
                              &size);
        data->resize(size);
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

bool WriteRawValue(HKEY root, const char *path, const char *name, DWORD type, const void *data,
                   DWORD size)
{
    HKEY key;
    if (RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    LONG rc = RegSetValueExA(key, name, 0, type, static_cast<const BYTE *>(data), size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

LONG ReadDwordValue(HKEY root, const char *path, const char *name, LONG missing)
{
    DWORD type = 0;
    std::string data;
    // Only the size is checked, so a REG_BINARY value of four bytes is read as a number too.
    if (!ReadRawValue(root, path, name, &type, &data) || data.size() != sizeof(LONG))
        return missing;
    LONG value;
    memcpy(&value, data.data(), sizeof value);
    return value;
}

ViewRead ReadViewText(REGSAM view, const char *path, const char *name, std::string *text)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return ViewRead::NoKey;
    char data[MAX_PATH] = "";
    // One byte is held back so that text stored without a terminator still ends in zero. Longer
    // data makes the query fail and gives NoValue.
    DWORD size = sizeof data - 1;
    DWORD type = 0;
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(data), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ)
        return ViewRead::NoValue;
    *text = data;
    return ViewRead::Text;
}
