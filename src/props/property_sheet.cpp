/*
 * Builds the two pages and runs them as one modal sheet. The page records live on the stack of
 * ShowPropertiesSheet, which is sound because PropertySheetA returns only after the sheet has
 * closed.
 */
#include "props/property_sheet.h"

#include <commctrl.h>

#include "platform/process_state.h"
#include "props/custom_notification_page.h"
#include "props/default_settings_page.h"
#include "res/resource.h"
#include "settings/settings.h"

HWND PropertiesOwner;

namespace {

PROPSHEETPAGEA Page(const char *title, int dialogId, DLGPROC procedure, void *state)
{
    PROPSHEETPAGEA page = {};
    page.dwSize = sizeof page;
    page.dwFlags = PSP_USETITLE | PSP_HASHELP;
    page.hInstance = InstanceHandle;
    page.pszTemplate = MAKEINTRESOURCEA(dialogId);
    page.pfnDlgProc = procedure;
    page.pszTitle = title;
    page.lParam = reinterpret_cast<LPARAM>(state);
    return page;
}

} // namespace

// For a property page, WM_INITDIALOG's lParam points to the PROPSHEETPAGEA, not to the record
// itself; the record's address is in that structure's lParam.
void KeepPageState(HWND page, LPARAM initLParam)
{
    const auto *sheetPage = reinterpret_cast<const PROPSHEETPAGEA *>(initLParam);
    SetWindowLongPtrA(page, DWLP_USER, sheetPage != nullptr ? sheetPage->lParam : 0);
}

void ShowPropertiesSheet(HWND parent)
{
    DefaultPageState defaultPage;
    CustomPageState customPage;
    PROPSHEETPAGEA pages[2] = {
        Page("Default Settings", IDD_DEFAULTSETTINGS, DefaultSettingsPage, &defaultPage),
        Page("Custom Notification", IDD_CUSTOMNOTIFICATION, CustomNotificationPage, &customPage),
    };
    PROPSHEETHEADERA header = {};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_HASHELP;
    header.hwndParent = parent;
    header.hInstance = InstanceHandle;
    header.pszCaption = "Quillbell Properties";
    header.nPages = 2;
    // A stored page other than the two can only come from an edit of the registry.
    LONG start = AppSettings.LastPropPage;
    // Any other stored number opens the first page; 7, for example, gives 0.
    header.nStartPage = start == PAGE_CUSTOM_NOTIFICATION ? 1 : 0;
    header.ppsp = pages;
    // Set before the sheet runs, because the default page's Apply needs it for the tray icon, and
    // cleared once no page is left.
    PropertiesOwner = parent;
    PropertySheetA(&header);
    PropertiesOwner = nullptr;
}
