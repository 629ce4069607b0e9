// The shortcut in the Startup folder that makes the notifier start with Windows.
#pragma once

#include <windows.h>

constexpr int STARTUP_PATH_SIZE = 260;

// The paths, built from the Windows directory and the running executable's name. Each returns
// false (and an empty text) when the path would not fit STARTUP_PATH_SIZE.
bool StartupFolderPath(char (&path)[STARTUP_PATH_SIZE]);
bool StartupShortcutPath(char (&path)[STARTUP_PATH_SIZE]);
bool StartupCopyPath(char (&path)[STARTUP_PATH_SIZE]);

// The same, from a given Windows directory and executable path.
bool ComposeStartupFolderPath(const char *windowsDirectory, char (&path)[STARTUP_PATH_SIZE]);
bool ComposeStartupEntryPath(const char *windowsDirectory, const char *executable,
                             const char *extension, char (&path)[STARTUP_PATH_SIZE]);

struct StartupEntry {
    bool present;      // the shortcut or a copy of the executable lies in the Startup folder
    bool foreignCopy;  // it is a copy of the executable, not our shortcut
};

// Looks at the Startup folder; a foreign copy is told to the user in a box owned by owner.
StartupEntry ProbeStartupEntry(HWND owner);
// Saves a shell link to target with the description at linkPath (replacing a file there).
// Returns the status of the last shell-link step.
HRESULT CreateStartupShortcut(const char *target, const char *linkPath, const char *description);
// Deletes the shortcut; nothing is reported.
void RemoveStartupShortcut();
