// What the installer tests look at: the setup program run as an administrator would run it,
// the uninstaller waited for, shortcuts read back through the shell, and snapshots of what
// must not change (a registry tree, a folder's files).
#pragma once

#include <windows.h>

#include <map>
#include <string>

// Runs a command line and waits for it; its exit code, or STILL_ACTIVE after timeoutMs.
// *elapsedMs gets the time it took.
DWORD RunAndWait(const std::string &commandLine, DWORD timeoutMs, DWORD *elapsedMs = nullptr);

// Runs an NSIS uninstaller's command line: it starts a copy of itself from the temporary folder
// and ends at once, so the copies it started are waited for too. False when one of them did
// not end within timeoutMs.
bool RunUninstallerAndWait(const std::string &commandLine, DWORD timeoutMs, DWORD *elapsedMs);

struct ShortcutInfo {
    bool loaded = false;
    std::string target, arguments, workingDir, description, iconFile;
    int iconIndex = 0;
    WORD hotkey = 0;
    int showCommand = 0;
};
ShortcutInfo ReadShortcut(const std::string &linkPath);

// Every value below a key, as "subkey\name" -> type and bytes.
using RegistrySnapshot = std::map<std::string, std::pair<DWORD, std::string>>;
RegistrySnapshot SnapshotRegistry(HKEY root, const std::string &path);

// Every file below a folder, as relative path -> contents.
std::map<std::string, std::string> SnapshotFiles(const std::string &folder);

// A folder of the shell (CSIDL_*), without a trailing backslash.
std::string ShellFolder(int csidl);
// A text value, or "" when missing.
std::string RegText(HKEY root, const std::string &path, const char *name);
// A DWORD value, or -1 when missing or of another type.
long long RegNumber(HKEY root, const std::string &path, const char *name);

FILETIME WriteTime(const std::string &path);
bool SetWriteTime(const std::string &path, const FILETIME &time);
// A version item of a file's version block ("ProductVersion"), or "".
std::string VersionItem(const std::string &file, const char *item);
