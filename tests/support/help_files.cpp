/*
 * Turns bare names into paths in the running program's folder, creates those files empty, and
 * deletes the same paths on destruction.
 */
#include "help_files.h"

#include <windows.h>

#include "file_helpers.h"

std::string HelpFilesBeside::PathOf(const std::string &name)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    // Without a backslash, npos + 1 wraps to 0, leaving name alone.
    return folder.substr(0, folder.rfind('\\') + 1) + name;
}

HelpFilesBeside::HelpFilesBeside(std::vector<std::string> names)
{
    for (const std::string &name : names) {
        paths_.push_back(PathOf(name));
        WriteWholeFile(paths_.back(), "");
    }
}

HelpFilesBeside::~HelpFilesBeside()
{
    for (const std::string &path : paths_)
        DeleteFileA(path.c_str());
}
