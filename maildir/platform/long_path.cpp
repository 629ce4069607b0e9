/*
 * Sends short paths to the ANSI file calls and long ones to the wide calls in their extended form.
 */
#include "platform/long_path.h"

namespace {

// MAX_PATH counts the terminator: 259 characters still fit, 260 do not.
bool NeedsWide(const std::string &path) { return path.size() >= MAX_PATH; }

// The "\\?\" form of a full path ("\\?\UNC\server\share\..." for a network path).
std::wstring Extended(const std::string &path)
{
    std::wstring prefix = L"\\\\?\\";
    std::string rest = path;
    // A network path swaps its two leading backslashes for the UNC prefix: "\\srv\mail" becomes
    // "\\?\UNC\srv\mail". The system does not normalize extended paths, so they must be full and
    // use backslashes.
    if (rest.compare(0, 2, "\\\\") == 0) {
        prefix += L"UNC\\";
        rest.erase(0, 2);
    }
    int n = MultiByteToWideChar(CP_ACP, 0, rest.data(), static_cast<int>(rest.size()), nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<size_t>(n) : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, rest.data(), static_cast<int>(rest.size()), &wide[0], n);
    return prefix + wide;
}

} // namespace

HANDLE OpenExistingFile(const std::string &path, DWORD access, DWORD share, DWORD flags)
{
    if (!NeedsWide(path))
        return CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
    return CreateFileW(Extended(path).c_str(), access, share, nullptr, OPEN_EXISTING, flags,
                       nullptr);
}

bool MovePath(const std::string &from, const std::string &to)
{
    // One long path puts both into the extended form, so the short one must be a full path too.
    if (!NeedsWide(from) && !NeedsWide(to))
        return MoveFileA(from.c_str(), to.c_str()) != FALSE;
    return MoveFileW(Extended(from).c_str(), Extended(to).c_str()) != FALSE;
}

DWORD PathAttributes(const std::string &path)
{
    if (!NeedsWide(path))
        return GetFileAttributesA(path.c_str());
    return GetFileAttributesW(Extended(path).c_str());
}
