// The rule table in movable global memory and its registry keys, one per slot in use.
#include "settings/custom_notifications.h"

#include "settings/settings.h"

#include <cstring>

HGLOBAL CustomNotificationTable = nullptr;

namespace {

// Slots in the present block; NumNotifies may change in memory before the next load.
int TableSlots = 0;

// "Software\Kestrune\Quillbell\Custom Notifications\<slot + 1>"
void FormatRuleKeyPath(char (&path)[128], int slot)
{
    // Slot 0 is key "1". The longest path, for slot 999, is 27 + 22 + 4 = 53 characters, well
    // within the 128 that wsprintfA cannot check for itself.
    wsprintfA(path, "%s\\Custom Notifications\\%d", SettingsKeyPath, slot + 1);
}

// Zeroing alone would not free the slot, because an AuthorCond of 0 means Any and would make a
// rule that is in use.
void MakeFree(CustomNotification *rule)
{
    memset(rule, 0, sizeof *rule);
    rule->AuthorCond = -1;
}

void LoadRule(CustomNotification *rule, int slot)
{
    MakeFree(rule);
    char path[128];
    FormatRuleKeyPath(path, slot);
    RegKeyGuard key(OpenRegKey(HKEY_CURRENT_USER, path, false));
    // AuthorCond decides whether the slot is in use, so it is read first: without the key or this
    // value the slot stays free. A later value that cannot be read keeps the zero or empty text
    // from MakeFree.
    if (!key || !ReadRegDword(key, "AuthorCond", &rule->AuthorCond))
        return;
    ReadRegDword(key, "NoNotify", &rule->NoNotify);
    ReadRegValue(key, "Author", rule->Author, sizeof rule->Author);
    ReadRegDword(key, "SubjectCond", &rule->SubjectCond);
    ReadRegValue(key, "Subject", rule->Subject, sizeof rule->Subject);
    ReadRegDword(key, "Beep", &rule->Beep);
    ReadRegDword(key, "MessageFlag", &rule->MessageFlag);
    ReadRegValue(key, "Message", rule->Message, sizeof rule->Message);
    ReadRegDword(key, "MediaFlag", &rule->MediaFlag);
    ReadRegValue(key, "MediaFile", rule->MediaFile, sizeof rule->MediaFile);
}

void SaveRule(const CustomNotification *rule, int slot)
{
    char path[128];
    FormatRuleKeyPath(path, slot);
    // The key of a free slot has to go, or the next load would find its AuthorCond and bring the
    // removed rule back.
    if (rule->AuthorCond < 0) {
        RegDeleteKeyA(HKEY_CURRENT_USER, path); // there may be no such key
        return;
    }
    RegKeyGuard key(OpenRegKey(HKEY_CURRENT_USER, path, true));
    if (!key)
        return;
    WriteRegDword(key, "NoNotify", rule->NoNotify);
    WriteRegDword(key, "AuthorCond", rule->AuthorCond);
    WriteRegString(key, "Author", rule->Author, sizeof rule->Author);
    WriteRegDword(key, "SubjectCond", rule->SubjectCond);
    WriteRegString(key, "Subject", rule->Subject, sizeof rule->Subject);
    WriteRegDword(key, "Beep", rule->Beep);
    WriteRegDword(key, "MessageFlag", rule->MessageFlag);
    WriteRegString(key, "Message", rule->Message, sizeof rule->Message);
    WriteRegDword(key, "MediaFlag", rule->MediaFlag);
    WriteRegString(key, "MediaFile", rule->MediaFile, sizeof rule->MediaFile);
}

} // namespace

// Takes the count from the block itself and not from NumNotifies, which may have changed since the
// load. The destructor unlocks through the global handle, so the table must not be loaded anew or
// freed while a lock on it lives.
CustomNotificationLock::CustomNotificationLock()
    : slots_(CustomNotificationTable
                 ? static_cast<CustomNotification *>(GlobalLock(CustomNotificationTable))
                 : nullptr),
      count_(TableSlots)
{}

CustomNotificationLock::~CustomNotificationLock()
{
    if (slots_)
        GlobalUnlock(CustomNotificationTable);
}

void LoadCustomNotifications()
{
    // Done before the count is looked at, so a count of 0 or less leaves no table at all.
    FreeCustomNotifications();
    // The table must hold exactly NumNotifies slots, since its users walk that many.
    if (AppSettings.NumNotifies > MaxNotifies)
        AppSettings.NumNotifies = MaxNotifies;
    const int count = AppSettings.NumNotifies;
    if (count <= 0)
        return;
    CustomNotificationTable =
        GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(CustomNotification) * count);
    if (!CustomNotificationTable)
        return;
    // Must be set before the lock below is made, since its constructor copies the number.
    TableSlots = count;
    CustomNotificationLock table;
    if (!table)
        return;
    for (int slot = 0; slot < count; ++slot)
        LoadRule(&table.Slots()[slot], slot);
}

void SaveCustomNotifications()
{
    CustomNotificationLock table;
    // Without a table nothing is written or deleted, so the stored rules outlast a load that got
    // no memory.
    if (!table)
        return;
    for (int slot = 0; slot < table.Count(); ++slot)
        SaveRule(&table.Slots()[slot], slot);
}

void FreeCustomNotifications()
{
    if (CustomNotificationTable)
        GlobalFree(CustomNotificationTable);
    // Clearing the handle makes a second call harmless and gives later locks a null Slots().
    CustomNotificationTable = nullptr;
    TableSlots = 0;
}
