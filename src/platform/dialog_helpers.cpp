/*
 * Places windows, runs the Open dialog for a path field and reads or sets check boxes.
 * CenterWindow only gathers rectangles; CenteredPosition works out each axis through Centered
 * without touching a window. BrowseIntoField joins the file steps: it loads the filter, reads the
 * field, lets BrowseForFile change the path and writes it back.
 */
#include "platform/dialog_helpers.h"

#include <commdlg.h>

#include <cstring>

#include "platform/process_state.h"

namespace {

// The Open dialog is told of 256 characters: a chosen path has at most 255.
constexpr DWORD CHOOSER_PATH_SIZE = 256;

// A window 300 wide over a reference at 700 and 200 wide starts at 700 + (-100) / 2 = 650. If the
// area ends at 800, 650 + 300 passes it and the start becomes 500.
LONG Centered(LONG refStart, LONG refSize, LONG size, LONG low, LONG high)
{
    LONG at = refStart + (refSize - size) / 2; // C++ division truncates toward zero
    if (at < low)
        at = low;
    else if (at + size > high)
        at = high - size;
    return at;
}

} // namespace

POINT CenteredPosition(const RECT &window, const RECT &reference, const RECT &workArea)
{
    POINT at;
    at.x = Centered(reference.left, reference.right - reference.left, window.right - window.left,
                    workArea.left, workArea.right);
    at.y = Centered(reference.top, reference.bottom - reference.top, window.bottom - window.top,
                    workArea.top, workArea.bottom);
    return at;
}

void CenterWindow(HWND window, HWND reference)
{
    RECT own = {}, ref = {}, work = {};
    GetWindowRect(window, &own);
    GetWindowRect(reference, &ref);
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
        work.left = work.top = 0;
        work.right = GetSystemMetrics(SM_CXSCREEN);
        work.bottom = GetSystemMetrics(SM_CYSCREEN);
    }
    POINT at = CenteredPosition(own, ref, work);
    // The position is in screen coordinates, so window must be top-level; a child's would be taken
    // relative to its parent.
    SetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void LoadFilterText(UINT id, char *buffer, int capacity)
{
    if (capacity <= 0)
        return;
    buffer[0] = '\0';
    int length = LoadStringA(InstanceHandle, id, buffer, capacity);
    if (length < 0)
        length = 0;
    // "Text|*.txt|" becomes two NUL-ended strings, and the text's own terminator then closes the
    // list. The loop runs by length because the buffer gains NULs as it goes.
    for (int i = 0; i < length; ++i)
        if (buffer[i] == '|')
            buffer[i] = '\0';
}

bool BrowseForFile(HWND owner, const char *title, char *path, const char *filter)
{
    // The dialog works on a copy, so a failed or refused choice (the platform then writes the
    // needed length into the first bytes) never reaches the caller's field.
    char chosen[PATH_BUFFER_SIZE] = "";
    // A path of 256 characters or more is not offered to the dialog, which then starts with an
    // empty name.
    if (strlen(path) < CHOOSER_PATH_SIZE)
        strcpy(chosen, path);
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.hInstance = InstanceHandle;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 0;
    ofn.lpstrFile = chosen;
    ofn.nMaxFile = CHOOSER_PATH_SIZE;
    ofn.lpstrTitle = title;
    ofn.Flags = OFN_EXPLORER | OFN_SHOWHELP;
    if (!GetOpenFileNameA(&ofn))
        return false;
    chosen[CHOOSER_PATH_SIZE - 1] = '\0';
    strcpy(path, chosen);
    return true;
}

bool FileExists(const char *path)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    if (strlen(path) < OFS_MAXPATHNAME) {
        OFSTRUCT scratch = {};
        // OF_EXIST closes the file again itself, so no handle is left to release. OpenFile also
        // looks for a bare file name in the system's search directories.
        return OpenFile(path, &scratch, OF_EXIST) != HFILE_ERROR;
    }
    // OpenFile takes no path of OFS_MAXPATHNAME or more; such a path is opened directly.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

void BrowseIntoField(HWND page, int fieldId, UINT filterId, int filterCapacity, const char *title)
{
    // The extra zeroed byte keeps the filter ended by two NULs: at most 255 characters are loaded,
    // leaving bytes 255 and 256 zero.
    char filter[256 + 1] = "";
    if (filterCapacity > 256)
        filterCapacity = 256;
    LoadFilterText(filterId, filter, filterCapacity);
    char path[PATH_BUFFER_SIZE] = "";
    GetDlgItemTextA(page, fieldId, path, PATH_BUFFER_SIZE);
    BrowseForFile(page, title, path, filter);
    SetDlgItemTextA(page, fieldId, path);
}

// A box in the indeterminate state also counts as 0.
LONG Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED ? 1 : 0; }

void Check(HWND dialog, int id, LONG on)
{
    CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
}
