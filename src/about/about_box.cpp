#include "about/about_box.h"

#include <cstdio>
#include <memory>
#include <new>

#include "platform/dialog_helpers.h"
#include "platform/gdi_count.h"
#include "platform/help.h"
#include "platform/process_state.h"
#include "res/resource.h"

HWND AboutBox;

namespace {

const char StringBlock[] = "\\StringFileInfo\\040904E4\\";
constexpr int ITEM_SIZE = 256; // a value shown is at most 255 characters

HFONT CreateBoxFont()
{
    return CreateFontA(14, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, ANSI_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       VARIABLE_PITCH | FF_SWISS, "");
}

// The value of a version item, or false when it is missing or empty.
bool QueryItem(const void *block, const char *name, char (&value)[ITEM_SIZE])
{
    char query[sizeof StringBlock + ITEM_SIZE];
    snprintf(query, sizeof query, "%s%s", StringBlock, name);
    void *data = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block, query, &data, &length) || data == nullptr || length == 0)
        return false;
    lstrcpynA(value, static_cast<const char *>(data), ITEM_SIZE);
    return value[0] != '\0';
}

// Each box owns its font, kept with the dialog, and deletes it when it goes.
HFONT BoxFont(HWND dialog) { return reinterpret_cast<HFONT>(GetWindowLongPtrA(dialog, DWLP_USER)); }

void SetLabelFont(HWND dialog, int id)
{
    SendDlgItemMessageA(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(BoxFont(dialog)), TRUE);
}

void FillVersionItems(HWND dialog)
{
    char path[256] = "";
    GetModuleFileNameA(nullptr, path, 255);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0)
        return; // the title stays "About" and the labels keep the item names
    // Nothing may throw out of the dialog procedure: no block, no items.
    std::unique_ptr<char[]> block(new (std::nothrow) char[size]);
    if (!block || !GetFileVersionInfoA(path, 0, size, block.get()))
        return;
    char value[ITEM_SIZE] = "";
    char title[sizeof "About " + ITEM_SIZE] = "About ";
    if (QueryItem(block.get(), "ProductName", value))
        lstrcatA(title, value);
    SetWindowTextA(dialog, title);
    for (int id = IDC_ABOUT_COMPANYNAME; id <= IDC_ABOUT_OSVERSION; ++id) {
        char name[ITEM_SIZE] = "";
        GetDlgItemTextA(dialog, id, name, sizeof name);
        if (QueryItem(block.get(), name, value)) {
            SetDlgItemTextA(dialog, id, value);
        } else {
            char error[32];
            snprintf(error, sizeof error, "Error %lu", GetLastError());
            SetDlgItemTextA(dialog, id, error);
        }
        SetLabelFont(dialog, id);
    }
}

void OnInitDialog(HWND dialog)
{
    ShowWindow(dialog, SW_HIDE);
    if (AboutBox == nullptr)
        AboutBox = dialog;
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(CountFont(CreateBoxFont())));
    CenterWindow(dialog, GetWindow(dialog, GW_OWNER));
    FillVersionItems(dialog);
    SetLabelFont(dialog, IDC_ABOUT_RUNNINGON);
    char line[96];
    FormatOsVersionLine(GetVersion(), line, sizeof line);
    SetDlgItemTextA(dialog, IDC_ABOUT_OSVERSION, line);
    ShowWindow(dialog, SW_SHOW);
}

void OnDestroy(HWND dialog)
{
    if (AboutBox == dialog)
        AboutBox = nullptr;
    if (HFONT font = BoxFont(dialog)) {
        // The labels let go of it first.
        for (int id = IDC_ABOUT_COMPANYNAME; id <= IDC_ABOUT_OSVERSION; ++id)
            SendDlgItemMessageA(dialog, id, WM_SETFONT, 0, FALSE);
        SendDlgItemMessageA(dialog, IDC_ABOUT_RUNNINGON, WM_SETFONT, 0, FALSE);
        SetWindowLongPtrA(dialog, DWLP_USER, 0);
        DeleteCountedFont(font);
    }
}

} // namespace

void ShowAboutBox(HWND owner)
{
    if (AboutBox != nullptr) {
        SetForegroundWindow(AboutBox);
        return;
    }
    DialogBoxParamA(InstanceHandle, IDD_ABOUTBOX_NAME, owner, AboutBoxProc, 0);
}

void FormatOsVersionLine(DWORD version, char *buffer, int size)
{
    unsigned major = LOBYTE(LOWORD(version));
    unsigned minor = HIBYTE(LOWORD(version));
    unsigned build = HIWORD(version);
    if (!(version & 0x80000000))
        snprintf(buffer, size, "Microsoft Windows NT %u.%u (Build: %u)", major, minor, build);
    else if (major >= 4)
        snprintf(buffer, size, "Microsoft Windows 95 %u.%u", major, minor);
    else
        snprintf(buffer, size, "Microsoft Win32s %u.%u (Build: %u)", major, minor, build & 0x7FFF);
}

INT_PTR CALLBACK AboutBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: OnInitDialog(dialog); return TRUE;
    case WM_DESTROY: OnDestroy(dialog); return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL: EndDialog(dialog, 1); return TRUE;
        case IDC_ABOUT_MAKER:
            ShowHelp(dialog, HELP_CONTEXT, IDH_ABOUT_KESTRUNE); // a failure is not reported
            return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}
