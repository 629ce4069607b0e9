// The check for new mail and the list of tracked unread messages it keeps across checks.
#pragma once

#include <windows.h>

#include <cstddef>

// Field widths count the terminator.
constexpr int AUTHOR_SIZE = 50;
constexpr int SUBJECT_SIZE = 50;
constexpr int RECEIVED_SIZE = 17;
constexpr int ARRIVEDAT_SIZE = 24;

// Entry states.
constexpr LONG Unconfirmed = 0; // not found again by the check under way; removed at its end
constexpr LONG OldUnread = 1;   // unread, arrived before LastInbox
constexpr LONG JustArrived = 2; // first found by this check; becomes New within it
constexpr LONG New = 3;         // new and already notified
constexpr LONG Dismissed = 4;   // hidden by the user; a check never counts, changes or removes it

// One tracked unread message, allocated zero-filled; it owns its MessageId text.
struct InboxEntry {
    char Author[AUTHOR_SIZE];
    char Subject[SUBJECT_SIZE];
    char Received[RECEIVED_SIZE]; // YYYY/MM/DD HH:MM as MAPI gives it
    SHORT AttachmentCount;
    char *MessageId;
    char ArrivedAt[ARRIVEDAT_SIZE]; // compared with LastInbox
    LONG State;
    InboxEntry *Prev;
    InboxEntry *Next;
};

// Head of the doubly linked list, most recently first-seen first. Only the check inserts and
// removes entries; other modules change State only. Anything that outlives a check (the rows of
// the envelope window) keeps the MessageId and looks the entry up again with FindInboxEntry,
// never a pointer: a check may have removed the entry meanwhile.
extern InboxEntry *InboxList;

extern LONG NumNew;      // entries New, as counted by the last check or a recount
extern LONG UnreadCount; // entries OldUnread or New
extern LONG FirstScan;   // 1 until the first check has finished

// Walks the unread messages, updates the list and counts, notifies through CheckListener, sets
// the blink state and stores "NumNew". notifyAgain: the Notify Again command (New entries are notified once more,
// the blink is not restarted).
void CheckForNewMail(HWND window, bool notifyAgain);

// The first entry from `first` along Next whose MessageId equals messageId byte for byte, or
// null. From the head of InboxList the answer comes from an index kept beside the list.
InboxEntry *FindInboxEntry(InboxEntry *first, const char *messageId);

// NumNew, UnreadCount and the tip from InboxList as it stands (the envelope window changes
// states between checks); no new mail also ends the alert. Each check ends with it too.
void RecountMessages();
