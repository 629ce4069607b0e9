// The custom notification rules: one record per slot, kept in one movable block of
// NumNotifies slots, stored one registry key per slot in use.
#pragma once

#include <windows.h>

// Field widths count the terminator.
constexpr int RULE_AUTHOR_SIZE = 50;
constexpr int RULE_SUBJECT_SIZE = 50;
constexpr int RULE_MESSAGE_SIZE = 256;
constexpr int RULE_MEDIAFILE_SIZE = 260;

// How AuthorCond and SubjectCond compare; the value is the index in the page's lists.
enum MatchCondition : LONG { Any = 0, Equals = 1, StartsWith = 2, Contains = 3 };

// Every field bears the name of its registry value; flags are off at 0, on otherwise.
struct CustomNotification {
    LONG NoNotify;
    LONG AuthorCond; // negative: a free slot (-1 is written for that)
    char Author[RULE_AUTHOR_SIZE];
    LONG SubjectCond;
    char Subject[RULE_SUBJECT_SIZE];
    LONG Beep;
    LONG MessageFlag;
    LONG MediaFlag;
    char Message[RULE_MESSAGE_SIZE];
    char MediaFile[RULE_MEDIAFILE_SIZE];
};

// GlobalAlloc(GMEM_MOVEABLE) block of NumNotifies slots, or null: the table is unavailable.
extern HGLOBAL CustomNotificationTable;

// Rebuilds the table from the registry with AppSettings.NumNotifies slots (capped at MaxNotifies,
// which then also becomes NumNotifies); unsaved changes are lost.
void LoadCustomNotifications();
// Writes every slot in use to its key and deletes the keys of the free slots.
void SaveCustomNotifications();
// Releases the table; it is unavailable afterwards.
void FreeCustomNotifications();

// Locks the table for one operation. Slots() is null when the table is unavailable; otherwise
// it holds Count() slots, which is NumNotifies.
class CustomNotificationLock {
public:
    CustomNotificationLock();
    ~CustomNotificationLock();
    CustomNotificationLock(const CustomNotificationLock &) = delete;
    CustomNotificationLock &operator=(const CustomNotificationLock &) = delete;
    CustomNotification *Slots() const { return slots_; }
    int Count() const { return slots_ ? count_ : 0; }
    explicit operator bool() const { return slots_ != nullptr; }

private:
    CustomNotification *slots_;
    int count_;
};
