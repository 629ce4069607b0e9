#include "props/startup_shortcut.h"

#include <objbase.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/dialog_helpers.h"

namespace {

const char StartupSubfolder[] = "Start Menu\\Programs\\StartUp\\";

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
    if (length == 0 || length >= STARTUP_PATH_SIZE)
        return Fail(path);
    return true;
}

bool EndWithBackslash(char (&path)[STARTUP_PATH_SIZE])
{
    size_t length = strlen(path);
    if ((length == 0 || path[length - 1] != '\\') && !Append(path, "\\"))
        return Fail(path);
    return true;
}

bool EntryPath(bool (*folderPath)(char (&)[STARTUP_PATH_SIZE]), const char *extension,
               char (&path)[STARTUP_PATH_SIZE])
{
    char folder[STARTUP_PATH_SIZE];
    char executable[STARTUP_PATH_SIZE];
    if (!folderPath(folder) || !ExecutablePath(executable))
        return Fail(path);
    return ComposeStartupEntryPath(folder, executable, extension, path);
}

} // namespace

bool ComposeOldStartupFolderPath(const char *windowsDirectory, char (&path)[STARTUP_PATH_SIZE])
{
    path[0] = '\0';
    if (!Append(path, windowsDirectory) || !EndWithBackslash(path) ||
        !Append(path, StartupSubfolder))
        return Fail(path);
    return true;
}

bool ComposeStartupEntryPath(const char *folder, const char *executable, const char *extension,
                             char (&path)[STARTUP_PATH_SIZE])
{
    char drive[_MAX_DRIVE], directory[_MAX_DIR], name[_MAX_FNAME], ext[_MAX_EXT];
    _splitpath(executable, drive, directory, name, ext);
    path[0] = '\0';
    if (!Append(path, folder) || !EndWithBackslash(path) || !Append(path, name) ||
        !Append(path, extension != nullptr ? extension : ext))
        return Fail(path);
    return true;
}

bool OldStartupFolderPath(char (&path)[STARTUP_PATH_SIZE])
{
    char directory[STARTUP_PATH_SIZE];
    if (!WindowsDirectory(directory))
        return Fail(path);
    return ComposeOldStartupFolderPath(directory, path);
}

bool StartupFolderPath(char (&path)[STARTUP_PATH_SIZE])
{
    // MAX_PATH is what the shell writes; it is the size of the field.
    static_assert(STARTUP_PATH_SIZE >= MAX_PATH, "the shell's folder fits");
    if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_STARTUP | CSIDL_FLAG_CREATE, nullptr,
                                   SHGFP_TYPE_CURRENT, path)) &&
        path[0] != '\0')
        return EndWithBackslash(path);
    return OldStartupFolderPath(path);
}

bool StartupShortcutPath(char (&path)[STARTUP_PATH_SIZE])
{
    return EntryPath(StartupFolderPath, ".lnk", path);
}

bool StartupCopyPath(char (&path)[STARTUP_PATH_SIZE])
{
    return EntryPath(StartupFolderPath, nullptr, path);
}

StartupEntry ProbeStartupEntry(HWND owner)
{
    char path[STARTUP_PATH_SIZE];
    for (auto folder : {StartupFolderPath, OldStartupFolderPath})
        if (EntryPath(folder, ".lnk", path) && FileExists(path))
            return {true, false};
    bool copy = false;
    for (auto folder : {StartupFolderPath, OldStartupFolderPath})
        copy = copy || (EntryPath(folder, nullptr, path) && FileExists(path));
    if (copy) {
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
            WCHAR widePath[STARTUP_PATH_SIZE] = L"";
            MultiByteToWideChar(CP_ACP, 0, linkPath, -1, widePath, STARTUP_PATH_SIZE);
            status = file->Save(widePath, TRUE);
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return status;
}

void RemoveStartupShortcut()
{
    char path[STARTUP_PATH_SIZE];
    for (auto folder : {StartupFolderPath, OldStartupFolderPath})
        if (EntryPath(folder, ".lnk", path))
            DeleteFileA(path);
}
