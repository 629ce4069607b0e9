/*
 * Works out where this program's entry in the Startup folder lies, and finds, creates or deletes
 * that entry. The path functions ask Windows for its directory and for the running executable,
 * then hand both to the Compose functions, which only join text. A step that fails empties the
 * result on its way out, so a caller gets a whole path or an empty one. Probing and removing build
 * the path afresh at each call, while creating uses the path it is given.
 */
#include "props/startup_shortcut.h"

#include <objbase.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>

#include "platform/dialog_helpers.h"

namespace {

const char StartupSubfolder[] = "Start Menu\\Programs\\StartUp\\";

// Adds the whole text or nothing: 230 characters plus 29 make 259 and fit with the terminator,
// plus 30 they are refused.
bool Append(char (&path)[STARTUP_PATH_SIZE], const char *text)
{
    size_t used = strlen(path);
    size_t more = strlen(text);
    if (used + more >= STARTUP_PATH_SIZE)
        return false;
    memcpy(path + used, text, more + 1);
    return true;
}

bool Fail(char (&path)[STARTUP_PATH_SIZE])
{
    path[0] = '\0';
    return false;
}

bool WindowsDirectory(char (&directory)[STARTUP_PATH_SIZE])
{
    UINT length = GetWindowsDirectoryA(directory, STARTUP_PATH_SIZE);
    if (length == 0 || length >= STARTUP_PATH_SIZE)
        return Fail(directory);
    return true;
}

bool ExecutablePath(char (&path)[STARTUP_PATH_SIZE])
{
    DWORD length = GetModuleFileNameA(nullptr, path, STARTUP_PATH_SIZE);
    // A path cut short is reported as a length equal to the buffer size, so 260 counts as failure
    // too.
    if (length == 0 || length >= STARTUP_PATH_SIZE)
        return Fail(path);
    return true;
}

bool EntryPath(const char *extension, char (&path)[STARTUP_PATH_SIZE])
{
    char directory[STARTUP_PATH_SIZE];
    char executable[STARTUP_PATH_SIZE];
    if (!WindowsDirectory(directory) || !ExecutablePath(executable))
        return Fail(path);
    return ComposeStartupEntryPath(directory, executable, extension, path);
}

} // namespace

bool ComposeStartupFolderPath(const char *windowsDirectory, char (&path)[STARTUP_PATH_SIZE])
{
    path[0] = '\0';
    if (!Append(path, windowsDirectory))
        return Fail(path);
    size_t length = strlen(path);
    // "C:\WINDOWS" needs the backslash, a root such as "C:\" already has it. Testing for length 0
    // first keeps the index from going below the start.
    if ((length == 0 || path[length - 1] != '\\') && !Append(path, "\\"))
        return Fail(path);
    if (!Append(path, StartupSubfolder))
        return Fail(path);
    return true;
}

// "C:\Tools\Quillbell.exe" gives "Quillbell.lnk" in the folder for ".lnk", and "Quillbell.exe" for
// a null extension.
bool ComposeStartupEntryPath(const char *windowsDirectory, const char *executable,
                             const char *extension, char (&path)[STARTUP_PATH_SIZE])
{
    char drive[_MAX_DRIVE], directory[_MAX_DIR], name[_MAX_FNAME], ext[_MAX_EXT];
    _splitpath(executable, drive, directory, name, ext);
    if (!ComposeStartupFolderPath(windowsDirectory, path) || !Append(path, name) ||
        !Append(path, extension != nullptr ? extension : ext))
        return Fail(path);
    return true;
}

bool StartupFolderPath(char (&path)[STARTUP_PATH_SIZE])
{
    char directory[STARTUP_PATH_SIZE];
    if (!WindowsDirectory(directory))
        return Fail(path);
    return ComposeStartupFolderPath(directory, path);
}

bool StartupShortcutPath(char (&path)[STARTUP_PATH_SIZE]) { return EntryPath(".lnk", path); }

bool StartupCopyPath(char (&path)[STARTUP_PATH_SIZE]) { return EntryPath(nullptr, path); }

StartupEntry ProbeStartupEntry(HWND owner)
{
    char path[STARTUP_PATH_SIZE];
    if (StartupShortcutPath(path) && FileExists(path))
        return {true, false};
    // Reached only without a shortcut, so a copy lying beside one is not mentioned.
    if (StartupCopyPath(path) && FileExists(path)) {
        MessageBoxA(owner,
                    "Found a copy of Quillbell.exe in startup folder that was not put there by "
                    "this program.",
                    "Quillbell", MB_ICONINFORMATION);
        return {true, true};
    }
    return {false, false};
}

HRESULT CreateStartupShortcut(const char *target, const char *linkPath, const char *description)
{
    CoInitialize(nullptr);
    IShellLinkA *link = nullptr;
    HRESULT status = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IShellLinkA, reinterpret_cast<void **>(&link));
    if (SUCCEEDED(status)) {
        link->SetPath(target);
        link->SetDescription(description);
        IPersistFile *file = nullptr;
        status = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file));
        if (SUCCEEDED(status)) {
            // IPersistFile takes wide text only, hence the conversion from the ANSI path.
            WCHAR widePath[STARTUP_PATH_SIZE] = L"";
            MultiByteToWideChar(CP_ACP, 0, linkPath, -1, widePath, STARTUP_PATH_SIZE);
            status = file->Save(widePath, TRUE);
            file->Release();
        }
        // Both interfaces must be released before CoUninitialize, which may unload the code behind
        // them.
        link->Release();
    }
    CoUninitialize();
    return status;
}

void RemoveStartupShortcut()
{
    char path[STARTUP_PATH_SIZE];
    // Only the .lnk goes; a copy of the executable stays where it is.
    if (StartupShortcutPath(path))
        DeleteFileA(path);
}
