// File and folder helpers for tests: whole files read and written, folder listings, trees
// removed, and throwaway Maildirs filled the way delivery agents fill them.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// Each entry of folder whose name matches pattern, "." and ".." left out, in the order the
// file system lists them.
void ForEachEntry(const std::string &folder,
                  const std::function<void(const WIN32_FIND_DATAA &)> &visit,
                  const char *pattern = "*");
// Names in folder matching pattern ("." and ".." left out), sorted.
std::vector<std::string> FilesIn(const std::string &folder, const char *pattern = "*");
// The whole file, or empty when it cannot be opened.
std::string ReadWholeFile(const std::string &path);
// Writes data as the whole file (disposition as for CreateFileA) and flushes it, so that a
// rename after it shows complete content; false when it cannot be opened or written.
bool WriteWholeFile(const std::string &path, const std::string &data,
                    DWORD disposition = CREATE_ALWAYS);
bool FileExists(const std::string &path);
// Removes the folder with everything below it.
void DeleteTree(const std::string &path);

// The user's temporary folder, ending in a backslash.
std::string TempFolder();
// Makes cur, new and tmp inside an existing folder; true when all three were made.
bool MakeMaildirFolders(const std::string &maildir);
// Delivers like a delivery agent: written to tmp\<name>, then renamed to <maildir>\<place>
// (e.g. "new\\<name>" or "cur\\<name>:2,S"); the path it ends at, or empty on failure.
std::string DeliverToMaildir(const std::string &maildir, const std::string &name,
                             const std::string &place, const std::string &message);
