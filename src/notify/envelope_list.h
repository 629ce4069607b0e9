// The list of the envelope information window: one row per New entry of InboxList. A row owns
// a copy of its entry's MessageId (released when the row goes) and finds the entry again by it
// whenever it is used, so a row whose entry a check has removed reaches nothing: it shows empty
// texts until the next fill, which leaves it out.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "mail/inbox.h"

// At the first fill creates the columns and the image list; then lists the New entries in list
// order, the texts left to be asked for, and sizes each column to its contents.
void FillEnvelopeList(HWND list);
// The list's notifications about its rows: texts on demand and a row's deletion.
void HandleEnvelopeListNotify(NMHDR *header);

// The row's own MessageId copy, or null.
const char *EnvelopeRowMessageId(HWND list, int row);
// The entry the row shows, or null once a check has removed it.
InboxEntry *EnvelopeRowEntry(HWND list, int row);
// The row that holds this MessageId now, or -1.
int FindEnvelopeRow(HWND list, const char *messageId);
int SelectedEnvelopeRow(HWND list); // -1 for none
void SelectEnvelopeRow(HWND list, int row);
// Deletes the row and selects the row that took its place, or the new last row.
void RemoveEnvelopeRow(HWND list, int row);
