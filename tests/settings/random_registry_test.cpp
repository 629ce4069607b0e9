// Random registry contents (seeded, so every run is the same): loading never writes past a
// field, every text ends up terminated, and what is taken is exactly what fits.
#include "settings_fixture.h"

#include <cstring>
#include <random>
#include <vector>

namespace {

// The types are mixed on purpose, because loading goes by size and not by type. FillRandomValue
// draws an index from 0 to 7, so its range has to grow with this list.
const DWORD Types[] = {REG_SZ,    REG_EXPAND_SZ,        REG_MULTI_SZ, REG_BINARY,
                       REG_DWORD, REG_DWORD_BIG_ENDIAN, REG_QWORD,    REG_NONE};

// A width counts the terminator, so a field of width 50 holds at most 49 characters.
struct ValueSpec {
    const char *name;
    DWORD width; // 0 for a number
};

// The settings test addresses these by position: 3 to 10 are the run of numbers it checks in a
// loop, 11 is MediaFile, 12 to 14 are numbers again and 15 is MapiDLL. Moving an entry breaks
// those indexes.
const ValueSpec SettingsValues[] = {
    {"MailPath", 260},   {"Profile", 129},       {"LastInbox", 30},       {"MailSystem", 0},
    {"ShowUnread", 0},   {"HideWhenNoMail", 0},  {"NumEnvelopes", 0},     {"NumNotifies", 0},
    {"CheckMinutes", 0}, {"LastPropPage", 0},    {"OnlyNotifyCustom", 0}, {"MediaFile", 260},
    {"Audio", 0},        {"DisplayEnvelope", 0}, {"PlayMediaFile", 0},    {"MapiDLL", 260}};

// The rules test relies on this order too; index 1, AuthorCond, decides whether the rest of a key
// counts.
const ValueSpec RuleValues[] = {
    {"NoNotify", 0}, {"AuthorCond", 0},  {"Author", 50},   {"SubjectCond", 0}, {"Subject", 50},
    {"Beep", 0},     {"MessageFlag", 0}, {"Message", 256}, {"MediaFlag", 0},   {"MediaFile", 260}};

// Random data, with sizes clustered where the decisions lie: near 4 bytes and near the width.
std::string RandomData(std::mt19937 &rng, DWORD width)
{
    // A draw of 0 gives a tiny size and 1 a size around the limit; 2 and 3 share the default
    // branch, so half of all values have any size up to 600.
    std::uniform_int_distribution<int> pick(0, 3);
    size_t size;
    switch (pick(rng)) {
    case 0: size = std::uniform_int_distribution<int>(0, 8)(rng); break;
    // Gives width - 2 to width + 2, so 48 to 52 bytes for a field of 50. A number counts as 4 wide
    // and gets 2 to 6 bytes.
    case 1: size = std::uniform_int_distribution<int>(0, 4)(rng) + (width ? width : 4) - 2; break;
    default: size = std::uniform_int_distribution<int>(0, 600)(rng); break;
    }
    // Three values in four contain no zero byte at all, which exercises the case of a missing
    // terminator. In the rest a zero can turn up anywhere, also in the middle.
    const bool withZeros = pick(rng) == 0;
    std::string data(size, '\0');
    for (char &c : data)
        c = static_cast<char>(std::uniform_int_distribution<int>(withZeros ? 0 : 1, 255)(rng));
    return data;
}

// Writes a random value, or none, and returns what a reader finds there: the stored bytes.
bool FillRandomValue(std::mt19937 &rng, const std::string &path, const char *name, DWORD width,
                     std::string *stored)
{
    // One value in five is not written, and *stored then keeps what it held.
    if (std::uniform_int_distribution<int>(0, 4)(rng) == 0)
        return false;
    const DWORD type = Types[std::uniform_int_distribution<int>(0, 7)(rng)];
    const std::string data = RandomData(rng, width);
    EXPECT_TRUE(
        WriteRawValue(HKEY_CURRENT_USER, path.c_str(), name, type, data.data(), data.size()));
    DWORD readType;
    // The expectations are built from what is read back, not from data, so they describe the bytes
    // the loader will actually meet.
    return ReadRawValue(HKEY_CURRENT_USER, path.c_str(), name, &readType, stored);
}

// The text a field of this width must end up holding for these stored bytes.
std::string ExpectedText(bool present, const std::string &stored, DWORD width,
                         const std::string &before)
{
    // Size is checked first, so an oversize value is refused even if it has an early terminator.
    // For a width of 50, 51 bytes always leave the old text.
    if (!present || stored.size() > width)
        return before;
    // Within the width, a zero byte ends the text and whatever follows it is ignored.
    const size_t end = stored.find('\0');
    if (end != std::string::npos)
        return stored.substr(0, end);
    // Without a zero byte, 49 bytes fit a field of 50 with a terminator added, but 50 bytes do not
    // and the old text stays. A value of no bytes is taken and gives an empty text.
    return stored.size() < width ? stored : before;
}

// Exactly 4 bytes make a number, copied in memory order whatever type was stored; 3 or 5 bytes
// leave the previous number.
LONG ExpectedNumber(bool present, const std::string &stored, LONG before)
{
    if (!present || stored.size() != 4)
        return before;
    LONG n;
    memcpy(&n, stored.data(), 4);
    return n;
}

// The search stops at width, so a field without a terminator is reported and not read past its
// end.
bool Terminated(const char *field, size_t width) { return memchr(field, '\0', width) != nullptr; }

// The registry operations themselves, on a field with guard bytes on both sides.
void CheckGuardedReads(HKEY key, const ValueSpec &v, bool present, const std::string &stored)
{
    // The buffer is 64 guard bytes, the field, then 64 more, all filled with the same byte, so a
    // text written outside the field shows up as a changed guard.
    const size_t guard = 64;
    std::vector<char> buffer(guard + (v.width ? v.width : 4) + guard, '\x5A');
    char *field = buffer.data() + guard;
    if (v.width) {
        // Seven bytes with the terminator, which fits the narrowest text field, 30 wide. A refused
        // value must leave this text in place.
        strcpy(field, "before");
        const bool taken = ReadRegValue(key, v.name, field, v.width);
        const std::string expected = ExpectedText(present, stored, v.width, "before");
        EXPECT_STREQ(field, expected.c_str()) << v.name;
        EXPECT_EQ(taken, expected != "before" || (present && stored.substr(0, 7) == "before"))
            << v.name;
        ASSERT_TRUE(Terminated(field, v.width)) << v.name;
    } else {
        LONG number = 0x13572468;
        memcpy(field, &number, 4);
        LONG read = number;
        ReadRegDword(key, v.name, &read);
        // A refused value must leave the starting number as it was.
        EXPECT_EQ(read, ExpectedNumber(present, stored, number)) << v.name;
    }
    // Walks inwards from both ends of the buffer at once, which covers both guards in one loop.
    for (size_t i = 0; i < guard; ++i) {
        ASSERT_EQ(buffer[i], '\x5A') << v.name << " written before the field";
        ASSERT_EQ(buffer[buffer.size() - 1 - i], '\x5A') << v.name << " written past the field";
    }
}

using RandomRegistryTest = SettingsRegistryTest;

TEST_F(RandomRegistryTest, LoadingRandomSettingsNeverOverflows)
{
    // One generator serves all rounds, so adding or removing a single draw changes the data of
    // each round after it.
    std::mt19937 rng(19960704);
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A value skipped in this round would otherwise still be there from the one before. The
        // reset also removes the mail system's entries, so a round without Audio finds no profile
        // or program that could replace the defaults.
        ResetSettingsRegistry();
        bool present[16];
        std::string stored[16];
        for (int i = 0; i < 16; ++i)
            present[i] = FillRandomValue(rng, SettingsKeyPath, SettingsValues[i].name,
                                         SettingsValues[i].width, &stored[i]);
        {
            RegKeyGuard key(OpenRegKey(HKEY_CURRENT_USER, SettingsKeyPath, false));
            ASSERT_TRUE(key);
            for (int i = 0; i < 16; ++i)
                CheckGuardedReads(key, SettingsValues[i], present[i], stored[i]);
        }

        // AppSettings still holds the previous round's result. Comparing with the defaults below
        // therefore also shows that loading does not build on what was in memory.
        LoadSettings();
        const Settings d = DefaultSettings();
        Settings &s = AppSettings;
        char *texts[] = {s.MailPath, s.Profile, s.LastInbox, s.MediaFile, s.MapiDLL};
        // The positions in SettingsValues of the five fields above, in the same order.
        const int textIndex[] = {0, 1, 2, 11, 15};
        // Has to come before the comparisons below, which read these fields as C strings up to
        // their terminator; a failed assertion ends the test first.
        for (int t = 0; t < 5; ++t)
            ASSERT_TRUE(Terminated(texts[t], SettingsValues[textIndex[t]].width));
        EXPECT_EQ(s.MailPath, ExpectedText(present[0], stored[0], 260, d.MailPath));
        EXPECT_EQ(s.Profile, ExpectedText(present[1], stored[1], 129, d.Profile));
        EXPECT_EQ(s.LastInbox, ExpectedText(present[2], stored[2], 30, d.LastInbox));
        EXPECT_EQ(s.MediaFile, ExpectedText(present[11], stored[11], 260, d.MediaFile));
        // In the order of SettingsValues from index 3 on, so numbers[n] belongs to entry 3 + n.
        LONG *numbers[] = {&s.MailSystem,  &s.ShowUnread,   &s.HideWhenNoMail, &s.NumEnvelopes,
                           &s.NumNotifies, &s.CheckMinutes, &s.LastPropPage,   &s.OnlyNotifyCustom};
        const LONG defaults[] = {d.MailSystem,   d.ShowUnread,      d.HideWhenNoMail,
                                 d.NumEnvelopes, d.NumNotifies,     d.CheckMinutes,
                                 d.LastPropPage, d.OnlyNotifyCustom};
        for (int n = 0; n < 8; ++n) {
            LONG expected = ExpectedNumber(present[3 + n], stored[3 + n], defaults[n]);
            // n = 4 is entry 7, NumNotifies, the only number with an upper limit. Zero and
            // negative values pass unchanged.
            if (n == 4 && expected > MaxNotifies)
                expected = MaxNotifies;
            EXPECT_EQ(*numbers[n], expected) << SettingsValues[3 + n].name;
        }
        EXPECT_EQ(s.Audio, ExpectedNumber(present[12], stored[12], d.Audio));
        EXPECT_EQ(s.DisplayEnvelope, ExpectedNumber(present[13], stored[13], d.DisplayEnvelope));
        EXPECT_EQ(s.PlayMediaFile, ExpectedNumber(present[14], stored[14], d.PlayMediaFile));
        // The fallback for MapiDLL is not a fixed default but follows from the MailSystem just
        // loaded, which the loop above has already checked. A stored MapiDLL that fits replaces
        // it.
        const char *library =
            s.MailSystem == 1 || s.MailSystem == 3 ? "MAPIVI32.DLL" : "MAPI32.DLL";
        EXPECT_EQ(s.MapiDLL, ExpectedText(present[15], stored[15], 260, library));
    }
}

TEST_F(RandomRegistryTest, LoadingRandomRulesNeverOverflows)
{
    std::mt19937 rng(4071996);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ResetSettingsRegistry();
        const int slots = std::uniform_int_distribution<int>(1, 12)(rng);
        AppSettings.NumNotifies = slots;
        const int keys = slots + 2; // a couple above the table too, never to be read
        std::vector<bool> keyPresent(keys);
        // Everything starts as absent, so a key that is skipped below needs no further entries.
        std::vector<std::vector<bool>> present(keys, std::vector<bool>(10));
        std::vector<std::vector<std::string>> stored(keys, std::vector<std::string>(10));
        for (int k = 0; k < keys; ++k) {
            keyPresent[k] = std::uniform_int_distribution<int>(0, 3)(rng) != 0;
            if (!keyPresent[k])
                continue;
            // Index k is the slot, and its key is one higher.
            const std::string path = RulePath(k + 1);
            for (int v = 0; v < 10; ++v)
                present[k][v] = FillRandomValue(rng, path, RuleValues[v].name, RuleValues[v].width,
                                                &stored[k][v]);
            RegKeyGuard key(OpenRegKey(HKEY_CURRENT_USER, path.c_str(), true));
            ASSERT_TRUE(key);
            for (int v = 0; v < 10; ++v)
                CheckGuardedReads(key, RuleValues[v], present[k][v], stored[k][v]);
        }

        LoadCustomNotifications();
        // Created anew in each round and destroyed at its end, before the next round loads the
        // table again.
        CustomNotificationLock table;
        ASSERT_TRUE(table);
        ASSERT_EQ(table.Count(), slots);
        // Only the slots are compared; the two keys above them must not have changed Count().
        for (int k = 0; k < slots; ++k) {
            SCOPED_TRACE("slot " + std::to_string(k));
            const CustomNotification &rule = table.Slots()[k];
            ASSERT_TRUE(Terminated(rule.Author, sizeof rule.Author));
            ASSERT_TRUE(Terminated(rule.Subject, sizeof rule.Subject));
            ASSERT_TRUE(Terminated(rule.Message, sizeof rule.Message));
            ASSERT_TRUE(Terminated(rule.MediaFile, sizeof rule.MediaFile));
            const auto &p = present[k];
            const auto &s = stored[k];
            // AuthorCond is the gate for the whole key: if it is missing or not 4 bytes, no other
            // value counts. With a 3-byte AuthorCond and a good Author, the slot still has
            // AuthorCond -1 and an empty Author.
            const bool read = keyPresent[k] && p[1] && s[1].size() == 4;
            EXPECT_EQ(rule.AuthorCond, ExpectedNumber(read, s[1], -1));
            EXPECT_EQ(rule.NoNotify, ExpectedNumber(read && p[0], s[0], 0));
            EXPECT_EQ(rule.Author, ExpectedText(read && p[2], s[2], 50, ""));
            EXPECT_EQ(rule.SubjectCond, ExpectedNumber(read && p[3], s[3], 0));
            EXPECT_EQ(rule.Subject, ExpectedText(read && p[4], s[4], 50, ""));
            EXPECT_EQ(rule.Beep, ExpectedNumber(read && p[5], s[5], 0));
            EXPECT_EQ(rule.MessageFlag, ExpectedNumber(read && p[6], s[6], 0));
            EXPECT_EQ(rule.Message, ExpectedText(read && p[7], s[7], 256, ""));
            EXPECT_EQ(rule.MediaFlag, ExpectedNumber(read && p[8], s[8], 0));
            EXPECT_EQ(rule.MediaFile, ExpectedText(read && p[9], s[9], 260, ""));
        }
    }
}

} // namespace
