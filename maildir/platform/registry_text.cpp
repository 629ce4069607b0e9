/*
 * Fetches one registry value into a buffer of limit + 1 bytes, turns it down by type, and fills
 * *out only on success.
 */
#include "platform/registry_text.h"

#include <vector>

bool ReadRegistryText(HKEY key, const char *name, MdRegText kind, std::size_t limit,
                      std::string *out)
{
    out->clear();
    std::vector<char> buffer(limit + 1, '\0');
    DWORD type = 0;
    DWORD bytes = static_cast<DWORD>(limit);
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(buffer.data()),
                         &bytes) != ERROR_SUCCESS)
        return false;
    bool expandable = type == REG_EXPAND_SZ && kind != MdRegText::Plain;
    if (type != REG_SZ && !expandable)
        return false;
    // Registry text may be stored without a terminator; the spare byte at index limit leaves room
    // to add one.
    buffer[bytes < limit ? bytes : limit] = '\0';
    if (expandable && kind == MdRegText::Expanded) {
        std::vector<char> expanded(limit + 1, '\0');
        DWORD length = ExpandEnvironmentStringsA(buffer.data(), expanded.data(),
                                                 static_cast<DWORD>(expanded.size()));
        // The returned length counts the terminator, so one above the buffer's size means the
        // expansion did not fit.
        if (length == 0 || length > expanded.size())
            return false;
        *out = expanded.data();
        return true;
    }
    *out = buffer.data();
    return true;
}
