// Resource ids of MDMAPI32.DLL's own resources (the logon dialog and its texts). The compose
// window's ids live in compose_ids.h; this file keeps to 2100-2199. No control has the id -1:
// test recorders take a dialog with a static of id 0xFFFF for a message box.
#pragma once

#define IDD_MD_LOGON 2100
#define IDC_MD_LOGON_PROMPT 2101
#define IDC_MD_LOGON_FOLDER 2102
#define IDC_MD_LOGON_BROWSE 2103
#define IDC_MD_LOGON_LABEL 2104

#define IDS_MD_CAPTION 2150
#define IDS_MD_LOGON_PROMPT 2151
#define IDS_MD_NO_FOLDER 2152
#define IDS_MD_NOT_MAILDIR 2153
#define IDS_MD_SAVE_FAILED 2154
#define IDS_MD_BROWSE_TITLE 2155
