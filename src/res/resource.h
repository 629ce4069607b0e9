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
// Put after the tip's counts while the last check could not reach the mail.
#define IDS_MAIL_NOT_REACHABLE 29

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
// Properties and About: the property pages, the About box, their controls and the rule list's
// images. The label ids 1012, 1000 and 1014 of the Default Settings page are the labels' own.
#define IDD_CUSTOMNOTIFICATION 104
#define IDD_DEFAULTSETTINGS 107
#define IDD_ABOUTBOX_NAME "AboutBox"
#define IDI_RULE_BLANK 110
#define IDI_RULE_DOT 111

#define IDC_DEFAULT_MAILPROGRAMLABEL 1000
#define IDC_DEFAULT_MAILPATH 1001
#define IDC_DEFAULT_BROWSEPROGRAM 1002
#define IDC_DEFAULT_HIDEWHENNOMAIL 1003
#define IDC_DEFAULT_SHOWUNREAD 1004
#define IDC_DEFAULT_CHECKMINUTES 1005
#define IDC_DEFAULT_DISPLAYENVELOPE 1006
#define IDC_DEFAULT_BROWSEMEDIA 1010
#define IDC_DEFAULT_PLAY 1011
#define IDC_DEFAULT_MAILSYSTEMLABEL 1012
#define IDC_DEFAULT_PROFILE 1013
#define IDC_DEFAULT_PROFILELABEL 1014
#define IDC_DEFAULT_MEDIAFILE 1015
#define IDC_DEFAULT_MAILSYSTEM 1017
#define IDC_DEFAULT_AUDIO 1022
#define IDC_DEFAULT_ONLYNOTIFYCUSTOM 1023
#define IDC_DEFAULT_PLAYMEDIAFILE 1024
#define IDC_DEFAULT_STARTUP 1025

#define IDC_CUSTOM_MESSAGE 1011
#define IDC_CUSTOM_BROWSE 1010
#define IDC_CUSTOM_MEDIAFILE 1012
#define IDC_CUSTOM_SELECT 1013
#define IDC_CUSTOM_PLAY 1014
#define IDC_CUSTOM_LIST 1018
#define IDC_CUSTOM_ADD 1019
#define IDC_CUSTOM_REMOVE 1020
#define IDC_CUSTOM_BEEP 1022
#define IDC_CUSTOM_MEDIAFLAG 1024
#define IDC_CUSTOM_AUTHORCOND 1025
#define IDC_CUSTOM_AUTHOR 1026
#define IDC_CUSTOM_SUBJECTCOND 1027
#define IDC_CUSTOM_SUBJECT 1028
#define IDC_CUSTOM_NONOTIFY 1029
#define IDC_CUSTOM_MESSAGEFLAG 1030

#define IDC_ABOUT_COMPANYNAME 400
#define IDC_ABOUT_FILEDESCRIPTION 401
#define IDC_ABOUT_PRODUCTVERSION 402
#define IDC_ABOUT_LEGALCOPYRIGHT 403
#define IDC_ABOUT_OSVERSION 404
#define IDC_ABOUT_RUNNINGON 407
#define IDC_ABOUT_MAKER 1043

// Help context numbers: the topic each window's Help button opens. The help project's map is
// made from these lines (help/CMakeLists.txt), so they are the one list of them.
#define IDH_DEFAULT_SETTINGS 11
#define IDH_CUSTOM_NOTIFICATION 12
#define IDH_ABOUT_KESTRUNE 15
#define IDH_ENVELOPE_WINDOW 18
