/*
 * Runs a modal dialog in which the user types or browses to a folder, and hands the path back only
 * once IsMaildir has accepted it. ChooseMaildirFolder passes a pointer to its LogonDialogData
 * through DialogBoxParamA to OnInit, which stores it in the window for OnOk to use. Browsing only
 * fills in the edit field, so a picked folder goes through the same checks in OnOk as a typed one.
 */
#include "store/maildir/folder_chooser.h"

#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>

#include "res/mdmapi_ids.h"
#include "platform/profile.h"
#include "platform/module.h"
#include "store/maildir/maildir_store.h"

namespace {

// Holds the caller's pointers, not copies; it lives on ChooseMaildirFolder's stack, which outlasts
// the modal dialog. The size counts the terminator of folder.
struct LogonDialogData {
    const char *profile;
    char *folder;
    size_t size;
};

// The string of textId is used as a printf format and gets one string argument, so it may hold at
// most one %s.
void ShowProblem(HWND dialog, UINT textId, const char *argument)
{
    char format[256] = "";
    char caption[64] = "";
    LoadStringA(MdInstance(), textId, format, sizeof format);
    LoadStringA(MdInstance(), IDS_MD_CAPTION, caption, sizeof caption);
    char text[256 + MAX_PATH];
    // The format is our own resource; the folder only ever goes in as an argument.
    snprintf(text, sizeof text, format, argument != nullptr ? argument : "");
    MessageBoxA(dialog, text, caption, MB_OK | MB_ICONEXCLAMATION);
}

int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM, LPARAM start)
{
    // Only now does the browser's window exist to take a selection. TRUE says that start is a path
    // string, not an item list.
    if (message == BFFM_INITIALIZED && start != 0)
        SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, start);
    return 0;
}

void OnBrowse(HWND dialog)
{
    char current[MAX_PATH] = "";
    GetDlgItemTextA(dialog, IDC_MD_LOGON_FOLDER, current, sizeof current);
    char title[128] = "";
    LoadStringA(MdInstance(), IDS_MD_BROWSE_TITLE, title, sizeof title);
    // The shell's folder browser hands out memory of the COM allocator.
    HRESULT com = CoInitialize(nullptr);
    BROWSEINFOA info = {};
    info.hwndOwner = dialog;
    info.lpszTitle = title;
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    info.lpfn = BrowseCallback;
    info.lParam = reinterpret_cast<LPARAM>(current);
    LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
    // Null when the user cancels: the edit field then keeps its text.
    if (chosen != nullptr) {
        char path[MAX_PATH] = "";
        if (SHGetPathFromIDListA(chosen, path))
            SetDlgItemTextA(dialog, IDC_MD_LOGON_FOLDER, path);
        CoTaskMemFree(chosen);
    }
    // S_FALSE (COM already initialised on this thread) counts as success and needs its
    // CoUninitialize too; a failed call must not get one.
    if (SUCCEEDED(com))
        CoUninitialize();
}

void OnOk(HWND dialog, LogonDialogData *data)
{
    char typed[MAX_PATH] = "";
    GetDlgItemTextA(dialog, IDC_MD_LOGON_FOLDER, typed, sizeof typed);
    const char *start = typed;
    while (*start == ' ')
        ++start;
    size_t length = strlen(start);
    // Only outer spaces go: from "  C:\Mail " start skips two, and length drops from 8 to 7.
    while (length > 0 && start[length - 1] == ' ')
        --length;
    char trimmed[MAX_PATH];
    memcpy(trimmed, start, length);
    trimmed[length] = '\0';
    HWND edit = GetDlgItem(dialog, IDC_MD_LOGON_FOLDER);
    if (trimmed[0] == '\0') {
        ShowProblem(dialog, IDS_MD_NO_FOLDER, nullptr);
        SetFocus(edit);
        return;
    }
    char folder[MAX_PATH];
    NormalizeFolder(trimmed, folder, sizeof folder);
    if (!IsMaildir(folder)) {
        ShowProblem(dialog, IDS_MD_NOT_MAILDIR, folder);
        SetFocus(edit);
        SendMessageA(edit, EM_SETSEL, 0, -1);
        return;
    }
    if (strlen(folder) >= data->size)
        return;
    strcpy(data->folder, folder);
    EndDialog(dialog, IDOK);
}

void OnInit(HWND dialog, LogonDialogData *data)
{
    // Only WM_INITDIALOG carries the pointer, so it is kept here for later messages.
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(data));
    char format[256] = "";
    LoadStringA(MdInstance(), IDS_MD_LOGON_PROMPT, format, sizeof format);
    char prompt[256 + MD_PROFILE_SIZE];
    snprintf(prompt, sizeof prompt, format, data->profile);
    SetDlgItemTextA(dialog, IDC_MD_LOGON_PROMPT, prompt);
    SendDlgItemMessageA(dialog, IDC_MD_LOGON_FOLDER, EM_LIMITTEXT, MAX_PATH - 1, 0);
    SetDlgItemTextA(dialog, IDC_MD_LOGON_FOLDER, data->folder);
}

INT_PTR CALLBACK LogonDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Still null for messages that arrive before WM_INITDIALOG.
    auto *data = reinterpret_cast<LogonDialogData *>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: OnInit(dialog, reinterpret_cast<LogonDialogData *>(lParam)); return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: try { OnOk(dialog, data);
            } catch (...) {
                EndDialog(dialog, -1); // no exception leaves a dialog procedure
            }
            return TRUE;
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        case IDC_MD_LOGON_BROWSE: OnBrowse(dialog); return TRUE;
        }
        break;
    }
    return FALSE;
}

} // namespace

FolderChoice ChooseMaildirFolder(HWND parent, const char *profile, char *folder, size_t size)
{
    LogonDialogData data{profile, folder, size};
    // A dead owner window would make the dialog fail, so it is shown without one.
    if (parent != nullptr && !IsWindow(parent))
        parent = nullptr;
    INT_PTR result = DialogBoxParamA(MdInstance(), MAKEINTRESOURCEA(IDD_MD_LOGON), parent,
                                     LogonDialogProc, reinterpret_cast<LPARAM>(&data));
    // OnOk writes folder just before it ends with IDOK; any other result leaves the caller's
    // buffer as it was.
    if (result == IDOK)
        return FolderChoice::Chosen;
    return result == IDCANCEL ? FolderChoice::Cancelled : FolderChoice::Failed;
}
