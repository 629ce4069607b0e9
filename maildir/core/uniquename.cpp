// Maildir unique names: "<time>.<unique>.<host>" plus an optional info part "<sep>2,<flags>".
// The separator is ':' by the Maildir convention, and ';' or '!' where file names cannot
// hold a colon (Windows).
#include "mdcore.h"
#include "text_util.h"

#include <algorithm>
#include <cstdio>

namespace mdcore {

UniqueName SplitUniqueName(std::string_view fileName)
{
    UniqueName u;
    u.id = fileName;
    std::size_t info = std::string_view::npos;
    for (std::string_view sep : {":2,", ";2,", "!2,"}) {
        std::size_t at = fileName.rfind(sep);
        if (at != std::string_view::npos && (info == std::string_view::npos || at > info))
            info = at;
    }
    if (info != std::string_view::npos) {
        u.id = fileName.substr(0, info);
        u.separator = fileName[info];
        u.flags = fileName.substr(info + 3);
    }
    std::size_t digits = 0;
    while (digits < u.id.size() && u.id[digits] >= '0' && u.id[digits] <= '9')
        ++digits;
    // Up to 18 digits cannot overflow; the time is followed by the rest of the name.
    if (digits > 0 && digits <= 18 && digits < u.id.size() && u.id[digits] == '.') {
        u.hasTime = true;
        for (std::size_t i = 0; i < digits; ++i)
            u.deliveryTime = u.deliveryTime * 10 + (u.id[i] - '0');
    }
    return u;
}

bool HasFlag(const UniqueName &name, char flag)
{
    return name.flags.find(flag) != std::string_view::npos;
}

std::string WithFlag(std::string_view fileName, char flag, char separator)
{
    UniqueName u = SplitUniqueName(fileName);
    std::string flags(u.flags);
    if (flags.find(flag) == std::string::npos)
        flags += flag;
    std::sort(flags.begin(), flags.end());
    flags.erase(std::unique(flags.begin(), flags.end()), flags.end());
    std::string out(u.id);
    out += u.separator ? u.separator : separator;
    out += "2,";
    out += flags;
    return out;
}

std::string ShortId(std::string_view id, std::size_t maxLen)
{
    if (id.size() < maxLen)
        return std::string(id);
    std::uint64_t h = Fnv1a64(id);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    constexpr std::size_t kTail = 17; // '/' and 16 hex digits
    if (maxLen <= kTail)
        return std::string(hex, maxLen > 1 ? maxLen - 1 : 0);
    std::string out(id.substr(0, maxLen - 1 - kTail));
    out += '/';
    out += hex;
    return out;
}

} // namespace mdcore
