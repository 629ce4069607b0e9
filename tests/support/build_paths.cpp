/*
 * Builds Windows paths into the build tree, whose root comes from QB_BIN_DIR.
 */
#include "build_paths.h"

#include <windows.h>

std::string WindowsPath(const std::string &path)
{
    if (path.empty() || path[0] != '/')
        return path;
    std::string result = "Z:" + path;
    for (char &c : result)
        if (c == '/')
            c = '\\';
    return result;
}

std::string BuildFile(const std::string &relative)
{
    char dir[MAX_PATH] = "";
    DWORD n = GetEnvironmentVariableA("QB_BIN_DIR", dir, sizeof dir);
    // An unset variable gives 0 and an overlong one the size it needs; both fall back to the
    // current folder.
    std::string base = n > 0 && n < sizeof dir ? WindowsPath(dir) : ".";
    std::string rel = relative;
    for (char &c : rel)
        if (c == '/')
            c = '\\';
    return base + "\\" + rel;
}
