// The rule table against the real registry: which keys become rules, what a save writes and
// deletes, and the table's size limits.
#include "settings_fixture.h"

#include <cstring>

namespace {

// The order matters: the save test pairs RuleValueNames[i] with widths[i], so index 7, "Message",
// goes with 256. A name added or moved here needs the same change there, and the loops' bound of
// 10 has to follow.
const char *const RuleValueNames[] = {"NoNotify",  "AuthorCond", "Author",      "SubjectCond",
                                      "Subject",   "Beep",       "MessageFlag", "Message",
                                      "MediaFlag", "MediaFile"};

// A stored rule with every value, numbered so each key's data can be told apart.
void WriteRuleKey(int number, bool withAuthorCond = true)
{
    const std::string path = RulePath(number);
    WriteDword(HKEY_CURRENT_USER, path, "NoNotify", 0);
    // Without AuthorCond the key still holds nine good values, which lets a test show that this
    // one value decides whether the key is a rule at all.
    if (withAuthorCond)
        WriteDword(HKEY_CURRENT_USER, path, "AuthorCond", Contains);
    // Only the author text carries the number: key 3 gets "boss3", while the other values are the
    // same in each key.
    WriteSz(HKEY_CURRENT_USER, path, "Author", "boss" + std::to_string(number));
    WriteDword(HKEY_CURRENT_USER, path, "SubjectCond", StartsWith);
    WriteSz(HKEY_CURRENT_USER, path, "Subject", "Urgent");
    WriteDword(HKEY_CURRENT_USER, path, "Beep", 1);
    WriteDword(HKEY_CURRENT_USER, path, "MessageFlag", 1);
    WriteSz(HKEY_CURRENT_USER, path, "Message", "The boss wrote");
    WriteDword(HKEY_CURRENT_USER, path, "MediaFlag", 1);
    WriteSz(HKEY_CURRENT_USER, path, "MediaFile", "C:\\boss.wav");
}

// Mirrors the values of WriteRuleKey one by one, so a change to the data there has to be made here
// as well.
void ExpectRule(const CustomNotification &rule, int number)
{
    EXPECT_EQ(rule.NoNotify, 0);
    EXPECT_EQ(rule.AuthorCond, Contains);
    EXPECT_STREQ(rule.Author, ("boss" + std::to_string(number)).c_str());
    EXPECT_EQ(rule.SubjectCond, StartsWith);
    EXPECT_STREQ(rule.Subject, "Urgent");
    EXPECT_EQ(rule.Beep, 1);
    EXPECT_EQ(rule.MessageFlag, 1);
    EXPECT_STREQ(rule.Message, "The boss wrote");
    EXPECT_EQ(rule.MediaFlag, 1);
    EXPECT_STREQ(rule.MediaFile, "C:\\boss.wav");
}

// A free slot is zero in every byte except for AuthorCond, which is -1. Comparing the whole struct
// with memcmp also catches text left behind a terminator, which a string comparison would miss.
void ExpectFree(const CustomNotification &rule)
{
    CustomNotification empty;
    memset(&empty, 0, sizeof empty);
    empty.AuthorCond = -1;
    EXPECT_EQ(memcmp(&rule, &empty, sizeof rule), 0);
}

using CustomNotificationsTest = SettingsRegistryTest;

TEST_F(CustomNotificationsTest, NoKeyGivesTenFreeSlotsAndASaveCreatesNothing)
{
    LoadCustomNotifications();
    {
        // The inner block ends the lock object's life before the save is called.
        CustomNotificationLock table;
        ASSERT_TRUE(table);
        ASSERT_EQ(table.Count(), 10);
        for (int i = 0; i < 10; ++i)
            ExpectFree(table.Slots()[i]);
    }
    SaveCustomNotifications();
    // A table without rules must not leave even an empty parent key behind.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, RulesPath));
}

TEST_F(CustomNotificationsTest, KeysOneAndThreeFillSlotsZeroAndTwo)
{
    // Keys count from 1 and slots from 0, so key n belongs to slot n - 1. The missing key 2 leaves
    // slot 1 free; later rules are not moved up to fill the gap.
    WriteRuleKey(1);
    WriteRuleKey(3);
    LoadCustomNotifications();
    CustomNotificationLock table;
    ASSERT_TRUE(table);
    ASSERT_EQ(table.Count(), 10);
    ExpectRule(table.Slots()[0], 1);
    ExpectRule(table.Slots()[2], 3);
    for (int i : {1, 3, 4, 5, 6, 7, 8, 9})
        ExpectFree(table.Slots()[i]);
}

TEST_F(CustomNotificationsTest, KeysAboveNumNotifiesAreNeitherReadNorDeleted)
{
    // With the default of 10 slots, keys 1 to 10 are in range and 11 is the first one outside it.
    WriteRuleKey(11);
    LoadCustomNotifications();
    {
        CustomNotificationLock table;
        ASSERT_EQ(table.Count(), 10);
        for (int i = 0; i < 10; ++i)
            ExpectFree(table.Slots()[i]);
    }
    SaveCustomNotifications();
    // A save deletes the keys of free slots, but only for slots the table has. Key 11 has no slot,
    // so its rule is still there if NumNotifies is raised later.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, RulePath(11).c_str()));
}

TEST_F(CustomNotificationsTest, RemovingSlotTwoDeletesKeyThreeAndRewritesTheOthersInFull)
{
    WriteRuleKey(1);
    WriteRuleKey(3);
    WriteRuleKey(5);
    LoadCustomNotifications();
    {
        CustomNotificationLock table;
        ASSERT_TRUE(table);
        // A negative AuthorCond is all it takes to free a slot. The other fields still hold the
        // texts of key 3, and the save must delete the key regardless of them.
        table.Slots()[2].AuthorCond = -1;
        // Slot 4 belongs to key 5. The edit shows that the save writes the table in memory and
        // does not merely leave existing keys alone.
        strcpy(table.Slots()[4].Subject, "Changed");
    }
    SaveCustomNotifications();
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, RulePath(3).c_str()));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, RulesPath));

    // The keys were written with short texts; a save stores every text at its full width.
    const DWORD widths[] = {4, 4, 50, 4, 50, 4, 4, 256, 4, 260};
    for (int number : {1, 5}) {
        SCOPED_TRACE(number);
        HKEY key;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, RulePath(number).c_str(), 0, KEY_READ, &key),
                  ERROR_SUCCESS);
        for (int i = 0; i < 10; ++i) {
            DWORD size = 0, type = 0;
            // A null data pointer asks for type and size only, so no buffer is needed.
            ASSERT_EQ(RegQueryValueExA(key, RuleValueNames[i], nullptr, &type, nullptr, &size),
                      ERROR_SUCCESS)
                << RuleValueNames[i];
            EXPECT_EQ(size, widths[i]) << RuleValueNames[i];
            // No text field is 4 bytes wide, so a width of 4 can stand for a number here.
            EXPECT_EQ(type, widths[i] == 4 ? DWORD(REG_DWORD) : DWORD(REG_SZ));
        }
        DWORD values = 0;
        RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                         nullptr, nullptr, nullptr, nullptr);
        // Each of the ten names was found above, so a count of ten also rules out an extra value.
        EXPECT_EQ(values, 10u);
        RegCloseKey(key);
    }

    // Before this load slot 2 still held the old texts behind its negative AuthorCond. ExpectFree
    // below passes only if loading starts from cleared slots.
    LoadCustomNotifications();
    CustomNotificationLock table;
    ExpectRule(table.Slots()[0], 1);
    ExpectFree(table.Slots()[2]);
    EXPECT_STREQ(table.Slots()[4].Subject, "Changed");
}

TEST_F(CustomNotificationsTest, RaisingNumNotifiesKeepsTheRulesInTheirSlots)
{
    WriteRuleKey(1);
    WriteRuleKey(10);
    WriteRuleKey(12);
    LoadCustomNotifications();
    // The new size takes effect at the next load, which reads the keys again. Key 12 was out of
    // range the first time and now lands in slot 11, although nothing was saved in between.
    AppSettings.NumNotifies = 15;
    LoadCustomNotifications();
    CustomNotificationLock table;
    ASSERT_TRUE(table);
    ASSERT_EQ(table.Count(), 15);
    ExpectRule(table.Slots()[0], 1);
    ExpectRule(table.Slots()[9], 10);
    ExpectRule(table.Slots()[11], 12);
    for (int i : {10, 12, 13, 14})
        ExpectFree(table.Slots()[i]);
}

TEST_F(CustomNotificationsTest, AKeyWithoutAuthorCondIsFreeAndDeletedByTheNextSave)
{
    WriteRuleKey(2, false);
    WriteRuleKey(4);
    // Replaces the condition WriteRuleKey has just stored; the four bytes read back as -1.
    WriteDword(HKEY_CURRENT_USER, RulePath(4), "AuthorCond", 0xFFFFFFFFu); // stored negative
    LoadCustomNotifications();
    {
        CustomNotificationLock table;
        ExpectFree(table.Slots()[1]);
        // Only the sign is checked, not ExpectFree: key 4 does have a 4-byte AuthorCond, so its
        // other values are loaded too. Key 2 has none, so its slot stays blank throughout.
        EXPECT_LT(table.Slots()[3].AuthorCond, 0);
    }
    SaveCustomNotifications();
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, RulePath(2).c_str()));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, RulePath(4).c_str()));
    // Deleting the last rules removes their own keys but not the parent key.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, RulesPath));
}

TEST_F(CustomNotificationsTest, TextsThatDoNotFitStayEmpty)
{
    WriteRuleKey(1);
    WriteSz(HKEY_CURRENT_USER, RulePath(1), "Author", std::string(59, 'a'));  // 60 bytes
    // The 50 characters alone would fill the field exactly; it is the terminator that makes the
    // value one byte too long.
    WriteSz(HKEY_CURRENT_USER, RulePath(1), "Subject", std::string(50, 's')); // 51 bytes
    // 256 bytes equal the field's width but contain no terminator, so there is no room to add one
    // and the text is refused.
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, RulePath(1).c_str(), "Message", REG_BINARY,
                              std::string(256, 'm').data(), 256));
    // One byte shorter than the field, so the missing terminator still fits and the text is taken
    // whole.
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, RulePath(1).c_str(), "MediaFile", REG_BINARY,
                              std::string(259, 'f').data(), 259));
    LoadCustomNotifications();
    CustomNotificationLock table;
    const CustomNotification &rule = table.Slots()[0];
    // A refused text costs only that field; the rule itself and its other values are still loaded.
    EXPECT_EQ(rule.AuthorCond, Contains);
    EXPECT_STREQ(rule.Author, "");
    EXPECT_STREQ(rule.Subject, "");
    EXPECT_STREQ(rule.Message, "");
    EXPECT_EQ(std::string(rule.MediaFile), std::string(259, 'f'));
    EXPECT_EQ(rule.MediaFlag, 1);
}

TEST_F(CustomNotificationsTest, NoPositiveNumNotifiesMeansNoTable)
{
    WriteRuleKey(1);
    // Zero, a small negative number and the lowest LONG, which would turn into a huge size if it
    // were treated as unsigned.
    for (LONG n : {0L, -1L, LONG(0x80000000u)}) {
        SCOPED_TRACE(n);
        AppSettings.NumNotifies = n;
        LoadCustomNotifications();
        CustomNotificationLock table;
        // Without a table the lock object still exists but converts to false and gives a null
        // pointer, so callers have to test it before using Slots().
        EXPECT_FALSE(table);
        EXPECT_EQ(table.Slots(), nullptr);
        EXPECT_EQ(table.Count(), 0);
        SaveCustomNotifications(); // stores nothing, deletes nothing
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, RulePath(1).c_str()));
        // The setting is left as it was; only a number above MaxNotifies gets corrected.
        EXPECT_EQ(AppSettings.NumNotifies, n);
    }
}

TEST_F(CustomNotificationsTest, AHugeNumNotifiesIsCappedAndTheTableStillWorks)
{
    // One key for the last slot the cap allows and one just past it.
    WriteRuleKey(MaxNotifies);
    WriteRuleKey(MaxNotifies + 1);
    AppSettings.NumNotifies = 100000;
    LoadCustomNotifications();
    // The cap is written back to AppSettings, so the setting and the table's Count() agree after a
    // load.
    EXPECT_EQ(AppSettings.NumNotifies, MaxNotifies);
    {
        CustomNotificationLock table;
        ASSERT_TRUE(table);
        ASSERT_EQ(table.Count(), MaxNotifies);
        ExpectRule(table.Slots()[MaxNotifies - 1], MaxNotifies);
    }
    SaveCustomNotifications();
    // The save covers the capped table, not the 100000 asked for, so the first key past the cap
    // stays.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, RulePath(MaxNotifies + 1).c_str()));
}

TEST_F(CustomNotificationsTest, FreeMakesTheTableUnavailable)
{
    WriteRuleKey(1);
    LoadCustomNotifications();
    FreeCustomNotifications();
    CustomNotificationLock table;
    EXPECT_FALSE(table);
    EXPECT_EQ(table.Count(), 0);
    // NumNotifies is still 10 here, so the save has to notice that the table itself is gone.
    // Taking a missing table for ten free slots would delete key 1.
    SaveCustomNotifications();
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, RulePath(1).c_str()));
}

TEST_F(CustomNotificationsTest, ANewRuleIsSavedWithAllTenValues)
{
    LoadCustomNotifications();
    {
        CustomNotificationLock table;
        // Slot 6 is saved as key 7. Its Subject, Message and MediaFile stay empty, yet their
        // values must be written too.
        CustomNotification &rule = table.Slots()[6];
        rule.AuthorCond = Equals;
        strcpy(rule.Author, "Ann");
        rule.SubjectCond = Any;
        rule.NoNotify = 1;
    }
    SaveCustomNotifications();
    DWORD type;
    std::string data;
    for (const char *name : RuleValueNames)
        EXPECT_TRUE(ReadRawValue(HKEY_CURRENT_USER, RulePath(7).c_str(), name, &type, &data))
            << name;
    ASSERT_TRUE(ReadRawValue(HKEY_CURRENT_USER, RulePath(7).c_str(), "Author", &type, &data));
    // The data is the whole 50-byte field, while c_str() below stops at the first zero byte and so
    // yields just "Ann".
    EXPECT_EQ(data.size(), 50u);
    EXPECT_STREQ(data.c_str(), "Ann");
    LoadCustomNotifications();
    CustomNotificationLock table;
    EXPECT_EQ(table.Slots()[6].AuthorCond, Equals);
    EXPECT_EQ(table.Slots()[6].NoNotify, 1);
    EXPECT_STREQ(table.Slots()[6].Author, "Ann");
}

} // namespace
