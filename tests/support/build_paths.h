// Where the build tree's programs and libraries are, as Windows paths.
#pragma once

#include <string>

// A file of the build tree by its path relative to the build directory, e.g.
// BuildFile("src/Quillbell.exe"). Under Wine the tree is reached through drive Z:.
std::string BuildFile(const std::string &relative);
// Converts a Unix path to the Z: form Wine gives it; a Windows path is returned unchanged.
std::string WindowsPath(const std::string &path);
