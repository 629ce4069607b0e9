// Resource, command and string ids of Quillbell. The numbers are fixed: other programs post
// these commands (a second copy posts IDM_PROPERTIES) and the MAPI error texts are looked up
// by result code. Included by the .rc file and the C++ code alike, so only #defines here.
#pragma once

// Menus.
#define IDR_CONTEXTMENU 103

// Commands (low word of WM_COMMAND's wParam).
#define IDM_RUNMAIL 40001
#define IDM_SENDMAIL 40002
#define IDM_ENVELOPEINFO 40003
#define IDM_CHECKNOW 40004
#define IDM_PROPERTIES 40005
#define IDM_NOTIFYAGAIN 40007
#define IDM_HELPTOPICS 304
#define IDM_ABOUT 303
#define IDM_EXIT 106

// Icons are named resources: "Quillbell", "SMALL", "ALERTICON", "ALERTREVICON", "UNREADICON".
#define IDI_PLAIN_NAME "Quillbell"
#define IDI_SMALL_NAME "SMALL"
#define IDI_ALERT_NAME "ALERTICON"
#define IDI_ALERTREV_NAME "ALERTREVICON"
#define IDI_UNREAD_NAME "UNREADICON"

// Strings 1 to 26 are the texts of the Simple MAPI result codes of the same number.
#define IDS_MAPI_FIRST 1
#define IDS_MAPI_LAST 26
// The file chooser's filters.
#define IDS_FILTER_MAILPROGRAM 27
#define IDS_FILTER_MEDIA 28

// Notification windows: the message window of a custom notification (dialog 111) and the
// envelope information window (dialog 106) with its two row icons and its help context.
#define IDD_MESSAGEWINDOW 111
#define IDC_MESSAGE_AUTHOR 1035
#define IDC_MESSAGE_SUBJECT 1028
#define IDC_MESSAGE_RECEIVED 1029
#define IDC_MESSAGE_TEXT 1036
#define IDD_ENVELOPE 106
#define IDC_ENVELOPE_LIST 1013
#define IDC_ENVELOPE_HIDE 1003
#define IDC_ENVELOPE_DELETE 4
#define IDC_ENVELOPE_HELP 3
#define IDI_ATTACHMENT 107
#define IDI_ENVELOPE 109
#define IDH_ENVELOPE 18
