// The resource ids of MDMAPI32.DLL, all of them: its dialogs (the Maildir folder chooser, the
// IMAP logon, the compose window), their controls and the string table. The library keeps to
// 2100-2399 (the compose window apart, below). No control has the id -1: test recorders take a
// dialog with a static of id 0xFFFF for a message box.
#pragma once

// The Maildir folder chooser (mdmapi.rc): 2100-2149.
#define IDD_MD_LOGON 2100
#define IDC_MD_LOGON_PROMPT 2101
#define IDC_MD_LOGON_FOLDER 2102
#define IDC_MD_LOGON_BROWSE 2103
#define IDC_MD_LOGON_LABEL 2104

// The IMAP logon (imap_logon.rc): 2200-2249.
#define IDD_MD_IMAP_LOGON 2200
#define IDC_MD_IMAP_PROMPT 2201
#define IDC_MD_IMAP_REASON 2202
#define IDC_MD_IMAP_PASSWORD_LABEL 2203
#define IDC_MD_IMAP_PASSWORD 2204
#define IDC_MD_IMAP_REMEMBER 2205
#define IDC_MD_IMAP_CLEAR 2206

// The compose window of MAPISendMail (compose.rc) keeps the ids it always had, 300-309:
// programs that drive the window, the end-to-end tests among them, know its fields by number.
#define IDD_COMPOSE 300
#define IDC_COMPOSE_TO_LABEL 301
#define IDC_COMPOSE_TO 302
#define IDC_COMPOSE_CC_LABEL 303
#define IDC_COMPOSE_CC 304
#define IDC_COMPOSE_SUBJECT_LABEL 305
#define IDC_COMPOSE_SUBJECT 306
#define IDC_COMPOSE_TEXT 307
#define IDC_COMPOSE_NOTICE 308
#define IDC_COMPOSE_SEND 309

// Texts (strings.rc): the logon and the stores 2150-2199, the IMAP store 2250-2299, sending
// 2350-2399, the joined store 2400-2419.
#define IDS_MD_CAPTION 2150
#define IDS_MD_LOGON_PROMPT 2151
#define IDS_MD_NO_FOLDER 2152
#define IDS_MD_NOT_MAILDIR 2153
#define IDS_MD_SAVE_FAILED 2154
#define IDS_MD_BROWSE_TITLE 2155
#define IDS_MD_DRAFT_KEPT_MAILDIR 2156
#define IDS_MD_DRAFT_KEPT_IMAP 2157
#define IDS_MD_SENT_NOT_FILED_MAILDIR 2158
#define IDS_MD_SENT_NOT_FILED_IMAP 2159

#define IDS_MD_IMAP_PROMPT 2250
#define IDS_MD_IMAP_CLEAR 2251
#define IDS_MD_IMAP_PROFILE_UNREADABLE 2252
#define IDS_MD_IMAP_BAD_SECURITY 2253
#define IDS_MD_IMAP_BAD_SERVER 2254
#define IDS_MD_IMAP_NO_USER 2255
#define IDS_MD_IMAP_BAD_PIN 2256
#define IDS_MD_IMAP_NOT_REMEMBERED 2257
#define IDS_MD_IMAP_PLAIN_PASSWORD 2258

#define IDS_MD_SEND_BAD_RECIPTYPE 2350
#define IDS_MD_SEND_BAD_BCC 2351
#define IDS_MD_SEND_BAD_ATTACHMENT 2352
#define IDS_MD_SEND_NO_SERVER 2353
#define IDS_MD_SEND_BAD_SERVER 2354
#define IDS_MD_SEND_BAD_SECURITY 2355
#define IDS_MD_SEND_NO_RECIPIENTS 2356
#define IDS_MD_SEND_BAD_ADDRESS 2357
#define IDS_MD_SEND_BAD_SENDER 2358
#define IDS_MD_SEND_NOT_SENT 2359
#define IDS_MD_COMPOSE_BAD_ADDRESS 2360
#define IDS_MD_COMPOSE_NO_RECIPIENT 2361
#define IDS_MD_COMPOSE_NO_MEMORY 2362
#define IDS_MD_COMPOSE_ATTACHED 2363
#define IDS_MD_SEND_PLAIN_PASSWORD 2364
#define IDS_MD_SEND_SESSION_ENDED 2365

#define IDS_MD_JOINED_EMPTY 2400
#define IDS_MD_JOINED_MISSING 2401
#define IDS_MD_JOINED_SELF 2402
#define IDS_MD_JOINED_NESTED 2403
#define IDS_MD_JOINED_TWICE 2404
