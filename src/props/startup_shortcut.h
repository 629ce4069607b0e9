// The shortcut in the Startup folder that makes the notifier start with Windows.
#pragma once

#include <windows.h>

constexpr int STARTUP_PATH_SIZE = 260;

// The Startup folder of the running Windows (the user's, CSIDL_STARTUP), ending in a backslash;
// the old place where a Windows 95 without user profiles keeps it when the shell cannot say.
// The entries are named after the running executable. Each returns false (and an empty text)
// when the path would not fit STARTUP_PATH_SIZE.
bool StartupFolderPath(char (&path)[STARTUP_PATH_SIZE]);
bool StartupShortcutPath(char (&path)[STARTUP_PATH_SIZE]);
bool StartupCopyPath(char (&path)[STARTUP_PATH_SIZE]);

// The place earlier versions put the shortcut: "Start Menu\Programs\StartUp\" under the
// Windows directory, which only Windows 95 without user profiles runs at logon. An entry there
// is still found, and removed when the box is cleared.
bool OldStartupFolderPath(char (&path)[STARTUP_PATH_SIZE]);

// The old folder from a given Windows directory; an entry's path from a folder that ends in a
// backslash and an executable path (its own extension when extension is null).
bool ComposeOldStartupFolderPath(const char *windowsDirectory, char (&path)[STARTUP_PATH_SIZE]);
bool ComposeStartupEntryPath(const char *folder, const char *executable, const char *extension,
                             char (&path)[STARTUP_PATH_SIZE]);

struct StartupEntry {
    bool present;     // the shortcut or a copy of the executable lies in a Startup folder
    bool foreignCopy; // it is a copy of the executable, not our shortcut
};

// Looks at the Startup folder and at the old place; a foreign copy is told to the user in a
// box owned by owner.
StartupEntry ProbeStartupEntry(HWND owner);
// Saves a shell link to target with the description at linkPath (replacing a file there).
// Returns the status of the last shell-link step.
HRESULT CreateStartupShortcut(const char *target, const char *linkPath, const char *description);
// Deletes the shortcut, from the Startup folder and from the old place; nothing is reported.
void RemoveStartupShortcut();
