#include "platform/help.h"

#include <htmlhelp.h>

#include <cstring>

#include "platform/outward.h"

const char WINHELP_FILE[] = "Quillbell.HLP";
const char HTMLHELP_FILE[] = "Quillbell.chm";

namespace {

char WinHelpOpened[MAX_PATH]; // the file WinHelp was asked to show, empty while none
bool HtmlHelpOpened = false;

// The named file in the program's own folder, if it is there and its path fits.
bool HelpFileBesideProgram(const char *name, char (&path)[MAX_PATH])
{
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    char *slash = strrchr(path, '\\');
    char *folderEnd = slash ? slash + 1 : path;
    size_t room = static_cast<size_t>(path + MAX_PATH - folderEnd);
    if (strlen(name) >= room)
        return false;
    memcpy(folderEnd, name, strlen(name) + 1);
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ShowWinHelp(HWND window, UINT command, ULONG_PTR context)
{
    char path[MAX_PATH];
    if (!HelpFileBesideProgram(WINHELP_FILE, path))
        return false;
    if (!OutwardActions.WinHelpA(window, path, command, context))
        return false;
    memcpy(WinHelpOpened, path, sizeof path);
    return true;
}

bool ShowHtmlHelp(HWND window, UINT command, ULONG_PTR context)
{
    char path[MAX_PATH];
    if (!HelpFileBesideProgram(HTMLHELP_FILE, path))
        return false;
    // The contents of the WinHelp finder are the table of contents here; a context number
    // reaches its topic through the file's map.
    bool contents = command == HELP_FINDER;
    if (!OutwardActions.HtmlHelpA(window, path, contents ? HH_DISPLAY_TOC : HH_HELP_CONTEXT,
                                  contents ? 0 : context))
        return false;
    HtmlHelpOpened = true;
    return true;
}

} // namespace

bool ShowHelp(HWND window, UINT command, ULONG_PTR context)
{
    return ShowWinHelp(window, command, context) || ShowHtmlHelp(window, command, context);
}

void CloseHelp(HWND window)
{
    if (WinHelpOpened[0] != '\0')
        OutwardActions.WinHelpA(window, WinHelpOpened, HELP_QUIT, 0);
    if (HtmlHelpOpened)
        OutwardActions.HtmlHelpA(nullptr, nullptr, HH_CLOSE_ALL, 0);
    WinHelpOpened[0] = '\0';
    HtmlHelpOpened = false;
}
