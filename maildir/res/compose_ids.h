// Resource and control ids of the compose window (maildir/compose.rc).
#pragma once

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
