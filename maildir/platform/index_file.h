// What the index files of every store share: where they live (the user's local application
// data, "Kestrune\Maildir MAPI\<stem>-<hash of key>.dat", never inside a Maildir), reading one
// whole, and replacing one in a single step through a temporary file.
#pragma once

#include <string>

// "" when there is no local application data folder.
std::string IndexFilePath(const char *stem, const std::string &key);
// False when missing or absurdly large.
bool ReadIndexFile(const std::string &path, std::string &content);
bool ReplaceIndexFile(const std::string &path, const std::string &content);
